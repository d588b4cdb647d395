#include "cipher/keyentry.h"

#include <cstdio>

#include "cipher/keyentry_messages.h"
#include "wipe/wipe.h"

namespace cipher {
namespace {

constexpr int max_line = line_size - 1;  // one byte stays for the terminating zero
constexpr int min_accepted = 10;

// nothing: no line, the input having failed or ended before a byte; not_foreground: no
// line, the input being a terminal another job has.
enum class read_outcome { line, cut_line, nothing, restarted, not_foreground };

struct line_read {
    read_outcome outcome;
    int stored;  // bytes in the buffer, before the zero behind them
};

// Stores at most 99 bytes and a zero behind them; the rest of a longer line is left
// unread. Carriage returns never reach the buffer.
line_read read_password_line(line& code, console& con) {
    int stored = 0;
    bool ended_early = false;
    while (stored < max_line) {
        const int byte = con.read_byte();
        if (byte == console::input_failed) return {read_outcome::nothing, stored};
        if (byte == console::input_restarted) return {read_outcome::restarted, stored};
        if (byte == console::input_not_foreground) return {read_outcome::not_foreground, stored};
        if (byte == console::input_end) {
            ended_early = true;
            break;
        }
        if (byte == carriage_return) continue;
        code[static_cast<std::size_t>(stored++)] = static_cast<std::uint8_t>(byte);
        if (byte == line_feed) break;
    }
    if (stored == 0 && ended_early) return {read_outcome::nothing, 0};
    code[static_cast<std::size_t>(stored)] = 0;
    const bool cut = stored == max_line && !ended_early && code[max_line - 1] != line_feed;
    return {cut ? read_outcome::cut_line : read_outcome::line, stored};
}

// What is left of a cut line, where the input still holds it: read up to its line
// feed, so that the next line read is the next one typed.
void skip_rest_of_line(console& con) {
    for (;;) {
        const int byte = con.read_byte();
        if (byte < 0 || byte == line_feed) return;
    }
}

struct entered_line {
    read_outcome outcome;  // never restarted
    int stored;
    bool rest_left;  // a cut line whose rest the input still holds
};

// One line after its prompt, read hidden. The input is hidden before the prompt: a run
// in the background stops there, before it asks, so that nothing is typed at a prompt
// while the shell reads the terminal.
entered_line enter_line(line& buffer, std::string_view prompt, bool skip_cut_rest, console& con) {
    con.hide_input();
    con.write(text_role::prompt, prompt);
    con.flush();
    if (skip_cut_rest) skip_rest_of_line(con);
    line_read got = read_password_line(buffer, con);
    // The line typed so far is gone: asked for again, still hidden.
    while (got.outcome == read_outcome::restarted) {
        con.write(text_role::prompt, prompt);
        con.flush();
        got = read_password_line(buffer, con);
    }
    // What the terminal still holds of a cut line must not reach the shell.
    const bool cut = got.outcome == read_outcome::cut_line;
    const bool discarded = con.show_input(cut);
    return {got.outcome, got.stored, cut && !discarded};
}

std::int16_t length_before_zero(const line& code) {
    std::int16_t n = 0;
    while (n < line_size && code[static_cast<std::size_t>(n)] != 0) ++n;
    return n;
}

// Each byte past the password is byte n % clen with the mask applied: for clen 10, code[10] and
// code[20] both become code[0] ^ 0x6B. clen must not be zero, which min_accepted ensures. Filling
// up to line_size also replaces what an earlier, longer line left behind.
void extend_key(line& code, int clen) {
    for (int n = clen; n < line_size; ++n)
        code[static_cast<std::size_t>(n)] = code[static_cast<std::size_t>(n % clen)] ^ key_mask;
}

// Bytes are weighted by index, so the first one has no effect. The largest sum, 255 * 4851 =
// 1237005 for 99 bytes, fits in 32 bits.
long password_checksum(const line& code, int clen) {
    std::int32_t sum = 0;
    for (int n = 0; n < clen; ++n) sum += n * code[static_cast<std::size_t>(n)];
    return static_cast<long>(sum % 1000);
}

void show_checksum(long checksum, console& con) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, messages::checksum_format, checksum);
    con.write(text_role::checksum, std::string_view(text, static_cast<std::size_t>(length)));
}

// The accepted line asked for again into `again` and compared with it as both were
// stored; `again` is wiped whatever the outcome, and so is code unless they are equal.
key_status confirm(line& code, const entered_line& first, line& again, console& con) {
    const entered_line second = enter_line(again, messages::prompt_again, first.rest_left, con);
    const bool unread = second.outcome == read_outcome::not_foreground;
    const bool missing = second.outcome == read_outcome::nothing;
    bool same = !unread && !missing && second.stored == first.stored;
    for (int n = 0; same && n < first.stored; ++n)
        same = code[static_cast<std::size_t>(n)] == again[static_cast<std::size_t>(n)];
    wipecode(again);
    if (same) return key_status::accepted;
    wipecode(code);
    if (unread) {
        con.write(text_role::ending, messages::not_foreground);
        con.flush();
        return key_status::not_foreground;
    }
    con.write(text_role::ending, missing ? messages::no_password_again : messages::passwords_differ);
    con.flush();
    return missing ? key_status::confirmation_missing : key_status::confirmation_differs;
}

}  // namespace

key_entry getcode(line& code, std::int16_t wide, console& con, line* again) {
    std::int16_t clen = 0;
    entered_line first{};
    for (;;) {
        first = enter_line(code, messages::prompt, false, con);
        if (first.outcome == read_outcome::nothing || first.outcome == read_outcome::not_foreground) {
            const bool unread = first.outcome == read_outcome::not_foreground;
            wipecode(code);
            con.write(text_role::ending, unread ? messages::not_foreground : messages::no_password);
            con.flush();
            return {unread ? key_status::not_foreground : key_status::end_of_input, 0};
        }
        clen = length_before_zero(code);
        if (clen >= min_accepted) break;
        con.write(text_role::advice, messages::advice);
    }
    if (again != nullptr) {
        const key_status confirmed = confirm(code, first, *again, con);
        if (confirmed != key_status::accepted) return {confirmed, 0};
    }
    for (int n = 0; n < messages::clearing_lines; ++n) con.write(text_role::clearing, messages::clearing_line);
    if (clen > wide) con.write(text_role::tail_warning, messages::tail_warning);
    extend_key(code, clen);
    show_checksum(password_checksum(code, clen), con);
    con.flush();
    return {key_status::accepted, clen};
}

void wipecode(line& code) noexcept { wipe::secure_fill(code.data(), code.size(), ' '); }

}  // namespace cipher
