#include "run/files.h"

#include <cstdio>
#include <new>

#include "platform/files.h"
#include "platform/process.h"
#include "run/report.h"

#include "messages.h"

namespace run {

namespace {
// Records are written a few at a time: a larger buffer turns them into fewer system
// calls, yet a full disk is still found within a few dozen records.
constexpr std::size_t stream_buffer = std::size_t{1} << 18;

// A run that never replaced dst leaves it as it found it, and one that put nothing in a
// dst of its own leaves none; a failed removal is reported under dst's name.
void discard_unreplaced_dst(platform::output_file& out, const char* dst) {
    const int failed = out.discard();
    if (failed != 0) report_file_error(dst, failed);
}

}  // namespace

void progress_lines::record_handed() {
    // After a failed write nothing more reaches dst: the records still waiting never will.
    if (out_.error() != 0) return;
    if (waiting_ == most_waiting) {
        (void)out_.flush();
        show_delivered();
        if (out_.error() != 0) return;
    }
    ends_[(oldest_ + waiting_) % most_waiting] = out_.handed();
    ++waiting_;
    show_delivered();
}

void progress_lines::show_delivered() {
    while (waiting_ != 0 && ends_[oldest_] <= out_.delivered()) {
        ++records_delivered_;
        if (shown_lines_) std::printf(messages::finished_block, static_cast<long long>(records_delivered_));
        oldest_ = (oldest_ + 1) % most_waiting;
        --waiting_;
    }
}

bool progress_lines::settle() {
    const bool delivered = out_.finish();
    show_delivered();
    return delivered;
}

namespace {

void report_loop_end(const loop_result& result, const char* src, const char* dst) {
    if (result.notice != nullptr) std::fputs(result.notice, stdout);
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

files::files(const arguments& given, platform::output_access access, const platform::file_identity* password_file)
    : src_(given.src), dst_(given.dst),
      opened_(open_files(given, access, password_file, files_, src_opened_, src_found_)), in_(files_.in),
      out_(files_.out, files_.out_buffer.get(), stream_buffer), progress_(out_, !given.run.quiet) {}

// What is still open of dst the output file itself discards and closes as it goes.
files::~files() {
    if (files_.in != nullptr) std::fclose(files_.in);
}

bool files::open_files(const arguments& given, platform::output_access access,
                       const platform::file_identity* password_file, handles& held, bool& src_opened,
                       opened_src& src_found) {
    const char* src = given.src;
    const char* dst = given.dst;
    int error = 0;
    held.in = platform::open_input(src, error);
    if (held.in == nullptr) {
        report_file_error(src, error);
        return false;
    }
    src_opened = true;
    // Reads come in large blocks of their own: a library buffer would only add a copy
    // and split each read in two.
    std::setvbuf(held.in, nullptr, _IONBF, 0);
    platform::file_identity input{};
    if (platform::identity_of(held.in, input)) src_found.identity = input;
    platform::file_times times{};
    if (platform::times_of(held.in, times)) src_found.times = times;
    const platform::output_open outcome =
        held.out.open(dst, access, given.run.dst_creation, src_found.identity ? &input : nullptr, error);
    // Before anything is said of dst, so that a refusal does not reach it either.
    const platform::standard_overlap overlap = held.out.overlap();
    if (overlap.output && !overlap.error) platform::send_standard_output_to_error();
    if (outcome != platform::output_open::opened) {
        std::fclose(held.in);
        held.in = nullptr;
        if (outcome == platform::output_open::same_as_input) {
            std::printf(messages::same_file, src, dst);
        } else {
            report_file_error(dst, error);
        }
        return false;
    }
    const auto close_both = [&held, dst] {
        discard_unreplaced_dst(held.out, dst);
        (void)held.out.close();
        std::fclose(held.in);
        held.in = nullptr;
    };
    if (password_file != nullptr && held.out.is_file(*password_file)) {
        std::printf(messages::same_as_password_file, given.run.password_file, dst);
        close_both();
        return false;
    }
    if (overlap.error) {
        std::fflush(stdout);
        std::fprintf(stderr, messages::same_as_standard_error, dst);
        close_both();
        return false;
    }
    held.out_buffer.reset(new (std::nothrow) std::uint8_t[stream_buffer]);
    if (held.out_buffer == nullptr) {
        close_both();
        report_out_of_memory();
        return false;
    }
    return true;
}

bool files::close_files(bool dst_failure_reported) {
    std::fclose(files_.in);
    discard_unreplaced_dst(files_.out, dst_);
    std::fflush(stdout);
    const int error = files_.out.close();
    files_.in = nullptr;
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
