#include "run/report.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/files.h"
#include "run/command_line.h"
#include "run/ends.h"

#include "messages.h"

namespace run {

namespace {
// One run in the process, and one file of it at a time: what its heading says, formatted
// only once said, so that holding one allocates nothing.
struct file_heading {
    bool held = false;
    std::size_t number = 0;
    std::size_t count = 0;
    const char* src = nullptr;
    const char* dst = nullptr;
};
file_heading held_heading;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
}  // namespace

void hold_file_heading(std::size_t number, std::size_t count, const char* src, const char* dst) {
    held_heading = {true, number, count, src, dst};
}

void say_held_line() {
    if (!held_heading.held) return;
    held_heading.held = false;
    std::printf(messages::file_heading, held_heading.number, held_heading.count, held_heading.src, held_heading.dst);
}

void drop_held_line() { held_heading.held = false; }

void report_file_error(const char* name, int error) {
    say_held_line();
    std::printf(messages::file_name, name);
    report_reason(error);
}

void report_reason(int error) {
    say_held_line();
    // Standard output first, so that the two lines keep their order in a pipe.
    std::fflush(stdout);
    std::fprintf(stderr, messages::reason, messages::reason_prefix, platform::error_text(error));
}

int finish_standard_output() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status_succeeded;
    report_reason(errno != 0 ? errno : EIO);
    return status_write_failed;
}

int answer_help(const char* usage, const char* about, const option_table& options, const char* closing) {
    std::fputs(usage, stdout);
    std::fputs(about, stdout);
    auto to_stdout = [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); };
    write_option_help(to_stdout, options);
    std::fputs(closing, stdout);
    return finish_standard_output();
}

void report_out_of_memory() {
    say_held_line();
    std::fputs(messages::out_of_memory, stdout); }

}  // namespace run
