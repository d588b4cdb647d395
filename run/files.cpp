#include "run/files.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/process.h"
#include "run/report.h"

#include "messages.h"

namespace run {

namespace {
// A run that never replaced dst leaves it as it found it, and one that put nothing in a
// dst of its own leaves none; a failed removal is reported under dst's name.
void discard_unreplaced_dst(platform::output_file& out, const char* dst) {
    const int failed = out.discard();
    if (failed != 0) report_file_error(dst, failed);
}

void report_loop_end(const loop_result& result, const char* src, const char* dst) {
    if (result.notice != nullptr) {
        say_held_line();
        std::fputs(result.notice, stdout);
    }
    switch (result.end) {
    case loop_end::done:
    case loop_end::refused:
        return;
    case loop_end::read_failed:
        report_file_error(src, result.error);
        return;
    case loop_end::write_failed:
        report_file_error(dst, result.error);
        return;
    }
}

}  // namespace

int keep_src_times(const opened_src& src, platform::output_file& dst, const char* dst_name) {
    if (!src.times) return status_succeeded;
    const int failed = dst.set_times(*src.times);
    if (failed == 0) return status_succeeded;
    report_file_error(dst_name, failed);
    return status_refused;
}

files::files(const arguments& given, platform::output_access access, const platform::file_identity* password_file,
             standard_output_dst on_standard_output, std::span<std::uint8_t> stream_room)
    : src_(given.src), dst_(given.dst),
      opened_(open_files(given, access, password_file, on_standard_output, files_, src_opened_, src_found_)),
      in_(files_.in),
      out_(stream_room.empty() ? platform::file_output(files_.out, stream_buffer_bytes)
                               : platform::file_output(files_.out, stream_room)),
      progress_(out_, !given.run.quiet) {
    // Had before the password, like all the run needs.
    if (opened_ && !out_.has_buffer()) {
        close_refused(files_, dst_);
        report_out_of_memory();
        opened_ = false;
    }
}

void files::close_refused(handles& held, const char* dst) {
    discard_unreplaced_dst(held.out, dst);
    (void)held.out.close();
    held.in.close();
}

bool files::open_files(const arguments& given, platform::output_access access,
                       const platform::file_identity* password_file, standard_output_dst on_standard_output,
                       handles& held, bool& src_opened, opened_src& src_found) {
    const char* src = given.src;
    const char* dst = given.dst;
    int error = 0;
    if (!held.in.open(src, error)) {
        report_file_error(src, error);
        return false;
    }
    src_opened = true;
    platform::file_identity input{};
    if (held.in.identity(input)) src_found.identity = input;
    platform::file_times times{};
    if (held.in.times(times)) src_found.times = times;
    const platform::output_open outcome =
        held.out.open(dst, access, given.run.dst_creation, src_found.identity ? &input : nullptr, error);
    // Before anything is said of dst, so that a refusal does not reach it either.
    const platform::standard_overlap overlap = held.out.overlap();
    const bool output_refused = overlap.output && on_standard_output == standard_output_dst::refused;
    if (overlap.output && !overlap.error && !output_refused) platform::send_standard_output_to_error();
    if (outcome != platform::output_open::opened) {
        held.in.close();
        if (outcome == platform::output_open::same_as_input) {
            say_held_line();
            std::printf(messages::same_file, src, dst);
        } else {
            report_file_error(dst, error);
        }
        return false;
    }
    if (password_file != nullptr && held.out.is_file(*password_file)) {
        say_held_line();
        std::printf(messages::same_as_password_file, given.run.password_file, dst);
        close_refused(held, dst);
        return false;
    }
    if (overlap.error || output_refused) {
        say_held_line();
        std::fflush(stdout);
        std::fprintf(stderr, overlap.error ? messages::same_as_standard_error : messages::same_as_standard_output, dst);
        close_refused(held, dst);
        return false;
    }
    return true;
}

bool files::close_files(bool dst_failure_reported) {
    files_.in.close();
    discard_unreplaced_dst(files_.out, dst_);
    std::fflush(stdout);
    const int error = files_.out.close();
    if (error != 0 && !dst_failure_reported) report_file_error(dst_, error);
    return error == 0;
}

int files::refuse() {
    (void)close_files(false);
    return status_refused;
}

int files::finish(const loop_result& loop, after_loop_step after) {
    const loop_result result = records_.ended(loop);
    const bool delivered = progress_.settle();
    report_loop_end(result, src_, dst_);
    const bool write_reported = result.end == loop_end::write_failed;
    if (!delivered && !write_reported) report_file_error(dst_, out_.error());
    // Once begun, the output stays, an empty one too, unless writing it failed: a dst of
    // the run's own then stays only once a byte of it has reached the file.
    if (records_.begun() && !write_reported && delivered) files_.out.keep();
    const bool complete = result.end == loop_end::done && delivered;
    const int after_status = complete ? after(src_found_, files_.out) : status_succeeded;
    const bool closed = close_files(write_reported || !delivered);
    const int status = run_status(result.end, delivered && closed);
    return status == status_succeeded ? after_status : status;
}

}  // namespace run
