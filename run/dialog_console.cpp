#include "run/dialog_console.h"

#include <cstdint>
#include <cstdio>

#include "platform/console.h"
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
        return value;
    case platform::read_status::end:
        return input_end;
    case platform::read_status::failed:
        return input_failed;
    case platform::read_status::restarted:
        return input_restarted;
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
    return platform::show_input(input_, discard_pending_input);
}

password_source::password_source(const char* path, bool quiet) {
    if (path != nullptr) {
        int error = 0;
        own_ = platform::open_password_input(path, input_, error);
        opened_ = own_;
        if (!opened_) {
            report_file_error(path, error);
            return;
        }
    }
    identified_ = platform::identity_of(input_, identity_);
    console_ = descriptor_console(input_, quiet);
}

password_source::~password_source() {
    if (own_) platform::close_password_input(input_);
}

}  // namespace run
