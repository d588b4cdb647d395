#include "cipher/keyentry.h"

#include <cstdio>

#include "cipher/keyentry_messages.h"
#include "wipe/wipe.h"

namespace cipher {
namespace {

constexpr int max_line = line_size - 1;  // one byte stays for the terminating zero
constexpr int min_accepted = 10;
constexpr std::uint8_t line_feed = 10;
constexpr std::uint8_t carriage_return = 13;

enum class read_outcome { line, cut_line, nothing, restarted };

// Stores at most 99 bytes and a zero behind them; the rest of a longer line is left
// unread. Carriage returns never reach the buffer.
read_outcome read_password_line(line& code, console& con) {
    int stored = 0;
    bool ended_early = false;
    while (stored < max_line) {
        const int byte = con.read_byte();
        if (byte == console::input_failed) return read_outcome::nothing;
        if (byte == console::input_restarted) return read_outcome::restarted;
        if (byte == console::input_end) {
            ended_early = true;
            break;
        }
        if (byte == carriage_return) continue;
        code[static_cast<std::size_t>(stored++)] = static_cast<std::uint8_t>(byte);
        if (byte == line_feed) break;
    }
    if (stored == 0 && ended_early) return read_outcome::nothing;
    code[static_cast<std::size_t>(stored)] = 0;
    const bool cut = stored == max_line && !ended_early && code[max_line - 1] != line_feed;
    return cut ? read_outcome::cut_line : read_outcome::line;
}

std::int16_t length_before_zero(const line& code) {
    std::int16_t n = 0;
    while (n < line_size && code[static_cast<std::size_t>(n)] != 0) ++n;
    return n;
}

void extend_key(line& code, int clen) {
    for (int n = clen; n < line_size; ++n)
        code[static_cast<std::size_t>(n)] = code[static_cast<std::size_t>(n % clen)] ^ key_mask;
}

long password_checksum(const line& code, int clen) {
    std::int32_t sum = 0;
    for (int n = 0; n < clen; ++n) sum += n * code[static_cast<std::size_t>(n)];
    return static_cast<long>(sum % 1000);
}

void show_checksum(long checksum, console& con) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, messages::checksum_format, checksum);
    con.write(std::string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace

key_entry getcode(line& code, std::int16_t wide, console& con) {
    std::int16_t clen = 0;
    for (;;) {
        // Hidden first: a run in the background stops there, before it asks, so that
        // nothing is typed at a prompt while the shell reads the terminal.
        con.hide_input();
        con.write(messages::prompt);
        con.flush();
        read_outcome outcome = read_password_line(code, con);
        // The line typed so far is gone: asked for again, still hidden.
        while (outcome == read_outcome::restarted) {
            con.write(messages::prompt);
            con.flush();
            outcome = read_password_line(code, con);
        }
        // What the terminal still holds of a cut line must not reach the shell.
        con.show_input(outcome == read_outcome::cut_line);
        if (outcome == read_outcome::nothing) {
            wipecode(code);
            con.write(messages::no_password);
            con.flush();
            return {key_status::end_of_input, 0};
        }
        clen = length_before_zero(code);
        if (clen >= min_accepted) break;
        con.write(messages::advice);
    }
    for (int n = 0; n < messages::clearing_lines; ++n) con.write(messages::clearing_line);
    if (clen > wide) con.write(messages::tail_warning);
    extend_key(code, clen);
    show_checksum(password_checksum(code, clen), con);
    con.flush();
    return {key_status::accepted, clen};
}

void wipecode(line& code) noexcept { wipe::secure_fill(code.data(), code.size(), ' '); }

}  // namespace cipher
