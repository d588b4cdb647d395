// The password dialog, the key schedule, the password checksum and the wipe.
#pragma once

#include <cstdint>
#include <string_view>

#include "cipher/transform.h"

namespace cipher {

// Same in every build: the key extension depends on it.
inline constexpr std::uint8_t key_mask = 0x6B;

// What a text of the dialog is to the user. The dialog says it with each text, and the
// console decides which texts it shows.
enum class text_role {
    prompt,        // a line is asked for: the prompt, the prompt again
    advice,        // after a password too short, before it is asked for again
    clearing,      // one of the lines that push the typed line out of view
    tail_warning,  // the password is longer than the key takes
    checksum,
    ending,  // why the dialog ends without a key
};

// The byte that ends a password line, and is part of it; the one the dialog drops.
inline constexpr std::uint8_t line_feed = 10;
inline constexpr std::uint8_t carriage_return = 13;

// Where the dialog talks to the user: standard input and output in the programs
// (run/dialog_console.h), a script in the tests.
class console {
public:
    static constexpr int input_end = -1;
    static constexpr int input_failed = -2;
    // What was typed of the line is gone (a stop and continue): the line starts again.
    static constexpr int input_restarted = -3;
    // The input is a terminal that another job has and the run cannot take: it cannot
    // be read.
    static constexpr int input_not_foreground = -4;

    virtual ~console() = default;
    // One byte of standard input, or input_end / input_failed / input_restarted /
    // input_not_foreground.
    virtual int read_byte() = 0;
    virtual void write(text_role role, std::string_view text) = 0;
    // Everything written so far reaches the user before input is awaited.
    virtual void flush() = 0;
    virtual void hide_input() = 0;
    // True when what the input still held was discarded (a terminal): then nothing is
    // left of a line cut at 99 bytes; elsewhere its rest is still there to be read.
    virtual bool show_input(bool discard_pending_input) = 0;
};

// end_of_input: no password was accepted. not_foreground: none could be read, the
// terminal being another job's. The other two only when the password is asked again:
// the input ended before the second line, or the two lines differ.
enum class key_status { accepted, end_of_input, not_foreground, confirmation_missing, confirmation_differs };

struct key_entry {
    key_status status;
    std::int16_t clen;  // password length, line feed counted; 0 unless accepted
};

// Runs the dialog until a password of 10 bytes or more is accepted, then leaves the
// key in code. When the input ends first, code is wiped and end_of_input returned;
// when it cannot be read (input_not_foreground), the same with not_foreground.
// Given a second buffer (--confirm), the accepted line is asked for again into it and
// the two lines compared as read, before the key is made: unless they are the same,
// code is wiped and the status says why. The second buffer, once read into, is wiped
// whatever the outcome.
key_entry getcode(line& code, std::int16_t wide, console& con, line* again = nullptr);

// Overwrites the key with spaces.
void wipecode(line& code) noexcept;

}  // namespace cipher
