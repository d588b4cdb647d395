#include "dialog_console.h"

#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/terminal.h"
#include "run/report.h"
#include "wipe/wipe.h"

namespace run {

int descriptor_console::read_byte() {
    std::uint8_t byte = 0;
    const platform::read_status status = platform::read_input_byte(input_, byte);
    const int value = byte;
    wipe::secure_fill(&byte, sizeof byte, 0);
    switch (status) {
    case platform::read_status::ok:
        if (value == cipher::line_feed)
            line_begun_ = false;
        else if (value != cipher::carriage_return)
            line_begun_ = true;
        return value;
    case platform::read_status::end:
        if (last_ == cut_last_line::ended && line_begun_) {
            line_begun_ = false;
            return cipher::line_feed;
        }
        return input_end;
    case platform::read_status::failed:
        return input_failed;
    case platform::read_status::restarted:
        line_begun_ = false;
        return input_restarted;
    case platform::read_status::not_foreground:
        return input_not_foreground;
    }
    return input_failed;
}

void descriptor_console::write(cipher::text_role role, std::string_view text) {
    if (shown(role)) std::fwrite(text.data(), 1, text.size(), stdout);
}

bool descriptor_console::shown(cipher::text_role role) const {
    if (!quiet_) return true;
    switch (role) {
    case cipher::text_role::prompt:
    case cipher::text_role::advice:
        return typed_;
    case cipher::text_role::clearing:
        return false;
    case cipher::text_role::tail_warning:
    case cipher::text_role::checksum:
    case cipher::text_role::ending:
        return true;
    }
    return true;
}

void descriptor_console::flush() { std::fflush(stdout); }

void descriptor_console::hide_input() { platform::hide_input(input_); }

bool descriptor_console::show_input(bool discard_pending_input) {
    // What is discarded is the rest of the line: the next byte begins a line.
    const bool discarded = platform::show_input(input_, discard_pending_input);
    if (discarded) line_begun_ = false;
    return discarded;
}

password_source::password_source(const char* path, bool quiet) {
    cut_last_line last = cut_last_line::kept;
    if (path != nullptr) {
        int error = 0;
        own_ = platform::open_password_input(path, input_, error);
        opened_ = own_;
        if (!opened_) {
            report_file_error(path, error);
            return;
        }
        identified_ = platform::identity_of(input_, identity_);
        last = cut_last_line::ended;
    }
    console_ = descriptor_console(input_, last, quiet);
}

password_source::~password_source() {
    if (own_) platform::close_password_input(input_);
}

}  // namespace run
