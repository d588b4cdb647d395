/*
 * Carries a run's two files from opening to exit status and prints progress and errors on the way.
 * open_files fills `files`, run_output announces a record once its last byte has been delivered,
 * and end_run settles the output, reports failures, closes both files and picks the status.
 * run_output borrows the stream and buffer that `files` owns, so `files` must stay alive while it
 * is in use.
 */
#include "io/run_files.h"

#include <cerrno>
#include <new>

#include "io/messages.h"
#include "platform/files.h"

namespace io {

namespace {
// Records are written a few at a time: a larger buffer turns them into fewer system
// calls, yet a full disk is still found within a few dozen records.
constexpr std::size_t stream_buffer = std::size_t{1} << 18;

// A run that never replaced dst leaves it as it found it.
void discard_output(const char* dst) {
    const int failed = platform::discard_output();
    if (failed != 0) report_file_error(dst, failed);
}

void report_progress(std::int64_t block_number) {
    std::printf(messages::finished_block, static_cast<long long>(block_number));
}

}  // namespace

// close_files and the failure paths of open_files null what they close, so this only closes what
// an abandoned run left open.
files::~files() {
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) {
        (void)platform::discard_output();
        std::fclose(out);
    }
}

// The callback captures this, so the object must stay at its address while handed_ can be called.
run_output::run_output(files& f)
    : out_(f.out, f.out_buffer.get(), stream_buffer), handed_([this](std::int64_t) { record_handed(); }) {}

void run_output::record_handed() {
    // After a failed write nothing more reaches dst: the records still waiting never will.
    if (out_.error() != 0) return;
    // The ring is full: a flush lets delivered() catch up, and reporting then frees slots for the
    // new record.
    if (waiting_ == most_waiting) {
        (void)out_.flush();
        report_delivered();
        if (out_.error() != 0) return;
    }
    // The slot index wraps: with oldest_ at most_waiting - 1 and two records waiting, the new end
    // goes into slot 1.
    ends_[(oldest_ + waiting_) % most_waiting] = out_.handed();
    ++waiting_;
    report_delivered();
}

void run_output::report_delivered() {
    // Ends are in rising order, so the first one not yet delivered stops the loop: with ends 100,
    // 200 and 300 and 250 bytes delivered, two records are reported and the third waits.
    while (waiting_ != 0 && ends_[oldest_] <= out_.delivered()) {
        report_progress(++reported_);
        oldest_ = (oldest_ + 1) % most_waiting;
        --waiting_;
    }
}

bool run_output::settle() {
    const bool delivered = out_.finish();
    // Also after a failed finish: records that did get through are still announced, before any
    // error.
    report_delivered();
    return delivered;
}

void report_file_error(const char* name, int error) {
    std::printf(messages::file_name, name);
    report_reason(error);
}

void report_reason(int error) {
    // Standard output first, so that the two lines keep their order in a pipe.
    std::fflush(stdout);
    std::fprintf(stderr, messages::reason, messages::reason_prefix, platform::error_text(error));
}

int finish_standard_output() {
    // Cleared so that an older error is not taken for this one. A failure remembered by ferror
    // from an earlier write may leave errno at 0, and is then reported as EIO.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status_succeeded;
    report_reason(errno != 0 ? errno : EIO);
    return status_write_failed;
}

int answer_help(const char* usage, const char* help) {
    std::fputs(usage, stdout);
    std::fputs(help, stdout);
    return finish_standard_output();
}

void report_out_of_memory() { std::fputs(messages::out_of_memory, stdout); }

namespace {

void report_loop_end(const loop_result& result, const char* src, const char* dst) {
    switch (result.end) {
    case loop_end::input_used_up:
        return;
    case loop_end::cut_short:
    case loop_end::end_of_file_mark:
        std::fputs(messages::unexpected_end, stdout);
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

// A failed close changes the status only where the loop itself ended well. end_of_file_mark shares
// its message with cut_short, yet can still count as success.
int run_status(loop_end end, bool dst_closed) {
    switch (end) {
    case loop_end::input_used_up:
    case loop_end::end_of_file_mark:
        return dst_closed ? status_succeeded : status_write_failed;
    case loop_end::cut_short:
    case loop_end::read_failed:
        return status_refused;
    case loop_end::write_failed:
        return status_write_failed;
    }
    return status_refused;
}

bool open_files(const char* src, const char* dst, platform::output_access access, files& f) {
    int error = 0;
    f.in = platform::open_input(src, error);
    if (f.in == nullptr) {
        report_file_error(src, error);
        return false;
    }
    // Reads come in large blocks of their own: a library buffer would only add a copy
    // and split each read in two.
    std::setvbuf(f.in, nullptr, _IONBF, 0);
    platform::file_identity input{};
    // An identity that cannot be learnt does not stop the run: null is passed in its place.
    const bool known = platform::identity_of(f.in, input);
    platform::output_open outcome{};
    f.out = platform::open_output(dst, access, known ? &input : nullptr, outcome, error);
    if (f.out == nullptr) {
        std::fclose(f.in);
        f.in = nullptr;
        if (outcome == platform::output_open::same_as_input) {
            std::printf(messages::same_file, src, dst);
        } else {
            report_file_error(dst, error);
        }
        return false;
    }
    f.out_buffer.reset(new (std::nothrow) std::uint8_t[stream_buffer]);
    if (f.out_buffer == nullptr) {
        // The discard comes before the close, while the output is still open, and both pointers
        // are nulled so that ~files does not close them again.
        discard_output(dst);
        std::fclose(f.out);
        std::fclose(f.in);
        f.in = nullptr;
        f.out = nullptr;
        report_out_of_memory();
        return false;
    }
    return true;
}

bool close_files(files& f, const char* dst, bool dst_failure_reported) {
    std::fclose(f.in);
    discard_output(dst);
    std::fflush(stdout);
    // fclose writes out what the stream still holds, so a full disk can show up only here. Its
    // errno is read at once, before further calls can change it.
    errno = 0;
    const bool closed = std::fclose(f.out) == 0;
    const int error = errno != 0 ? errno : EIO;
    f.in = nullptr;
    f.out = nullptr;
    if (!closed && !dst_failure_reported) report_file_error(dst, error);
    return closed;
}

// If the input is used up but the last flush fails, settle returns false, dst is reported once,
// close_files stays silent about its own failure, and the status is status_write_failed.
int end_run(files& f, run_output& out, const loop_result& result, const char* src, const char* dst) {
    const bool delivered = out.settle();
    report_loop_end(result, src, dst);
    const bool write_reported = result.end == loop_end::write_failed;
    if (!delivered && !write_reported) report_file_error(dst, out.error());
    const bool closed = close_files(f, dst, write_reported || !delivered);
    return run_status(result.end, delivered && closed);
}

}  // namespace io
