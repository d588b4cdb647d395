// The password dialog's console: standard output, and for input standard input or the
// file --password-file names.
#pragma once

#include <string_view>

#include "cipher/keyentry.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace run {

// How the end of the input meets a line it cuts after a byte (carriage returns aside):
// left cut, as on standard input, where the line then holds no line feed; or ended as
// a line feed would end it, as in a password file, so that a file written without a
// final line feed gives the key of the same line typed at a terminal.
enum class cut_last_line { kept, ended };

// Standard output, and the password lines of one input descriptor, read a byte at a
// time so that no copy of a line stays in a library buffer. Quiet (--quiet), it shows
// only the texts that matter: the prompts and the advice where someone types the
// password (a terminal), the tail warning, the checksum and the dialog's endings.
class descriptor_console final : public cipher::console {
public:
    descriptor_console(platform::input_descriptor input, cut_last_line last, bool quiet)
        : input_(input), last_(last), quiet_(quiet), typed_(quiet && platform::is_terminal(input)) {}
    int read_byte() override;
    void write(cipher::text_role role, std::string_view text) override;
    void flush() override;
    void hide_input() override;
    bool show_input(bool discard_pending_input) override;

private:
    bool shown(cipher::text_role role) const;

    platform::input_descriptor input_;
    cut_last_line last_;
    bool line_begun_ = false;  // a byte of a line has been read, and not yet its line feed
    bool quiet_;
    bool typed_;  // asked only when quiet
};

// Where a run's password lines come from, and the console the dialog talks to them on.
class password_source {
public:
    // Opens path (null: standard input, which is never opened or closed here). A path
    // that cannot be opened, or is a directory, is reported under its name: opened()
    // is then false. The end of path ends a line it cuts; that of standard input does
    // not. quiet: the console's (--quiet).
    password_source(const char* path, bool quiet);
    ~password_source();
    password_source(const password_source&) = delete;
    password_source& operator=(const password_source&) = delete;

    bool opened() const { return opened_; }
    cipher::console& console() { return console_; }
    // The identity of the file opened from path, where the system tells it; null otherwise.
    const platform::file_identity* identity() const { return identified_ ? &identity_ : nullptr; }

private:
    platform::input_descriptor input_ = platform::standard_input;
    bool own_ = false;  // input_ was opened here
    bool opened_ = true;
    platform::file_identity identity_{};
    bool identified_ = false;
    descriptor_console console_{platform::standard_input, cut_last_line::kept, false};
};

}  // namespace run
