// The two files of a run: opened, reported on and closed, the same in both programs,
// and the streams a block loop reads and writes them through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/file_streams.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "run/command_line.h"
#include "run/ends.h"
#include "run/progress_lines.h"
#include "run/record_output.h"
#include "run/step_ref.h"

namespace run {

// src as the run found it on opening it, each part where the system tells it; times
// only for a regular file (a pipe's or a device's say nothing of the bytes read).
struct opened_src {
    std::optional<platform::file_identity> identity;
    std::optional<platform::file_times> times;
};

// Gives dst, named `dst_name`, the times src had when it was opened: a step after the
// block loop, for either program. Nothing is set, and it succeeds, when src had no
// times (not a regular file) or dst is not a regular file (a device, a pipe, a FIFO, a
// terminal). A failed setting is reported under dst's name: status_refused.
int keep_src_times(const opened_src& src, platform::output_file& dst, const char* dst_name);

// A step after the block loop (program::after_loop), on src as it was opened and dst's
// open file: the status it gives the run.
using after_loop_step = step_ref<int(const opened_src& src, platform::output_file& dst)>;

// What a dst that is standard output is to a run: where it takes the records alone; or,
// in a run of many files whose lines all go there, a refusal.
enum class standard_output_dst { takes_records, refused };

// The two files of a run and the streams a block loop reads and writes them through:
// the one place a run opens, discards and closes dst (its output begins in
// record_output, through the stream).
// Records are written a few at a time: a larger buffer turns them into fewer system
// calls, yet a full disk is still found within a few dozen records.
inline constexpr std::size_t stream_buffer_bytes = std::size_t{1} << 18;

class files {
public:
    // Opens src for reading (a directory is refused), then dst for writing without
    // emptying it; a dst it creates is open to `access`. Refuses, in this order, a dst
    // that is src itself, one that is the password file (`password_file`, null when
    // there is none or its identity is not known) and one that is standard error. A dst
    // that is standard output takes the records alone: from its open on, what the run
    // prints goes to standard error; or it is refused (`on_standard_output`). Then has the output stream take its buffer, or
    // refuses the run for memory. Reports its own failures: opened() is then false,
    // nothing is open and dst is as it was found. A quiet run leaves out the progress
    // lines; settings::dst_creation may refuse a dst name that exists, whatever it
    // names, before dst is compared with src.
    // `stream_room`: the buffer the output stream takes (stream_buffer_bytes), had by a
    // run of many files before its key entry; empty, the stream has one of its own.
    files(const arguments& given, platform::output_access access, const platform::file_identity* password_file,
          standard_output_dst on_standard_output = standard_output_dst::takes_records,
          std::span<std::uint8_t> stream_room = {});
    files(const files&) = delete;
    files& operator=(const files&) = delete;

    bool opened() const { return opened_; }
    // False when src could not be opened (or is a directory), whatever came after.
    bool src_opened() const { return src_opened_; }
    platform::input_stream& input() { return in_; }
    record_output& output() { return records_; }

    // A run refused before its block loop: closes both files, dst as it was found, and
    // returns the refusal's status.
    int refuse();
    // The end of a run whose block loop has ended (and whose key is wiped): ends the
    // output (record_output::ended), settles it, reports how the loop ended, closes
    // both files and returns the run's exit status. A failure to hand the last records
    // over is a failed close of dst. `after` is called between the delivery of the last
    // bytes and the close, only when the output is complete (the loop done, every byte
    // delivered); a status it returns other than status_succeeded is the run's, unless
    // closing dst fails.
    int finish(const loop_result& loop, after_loop_step after);

private:
    struct handles {
        platform::input_file in;
        platform::output_file out;
    };
    static bool open_files(const arguments& given, platform::output_access access,
                           const platform::file_identity* password_file, standard_output_dst on_standard_output,
                           handles& held, bool& src_opened, opened_src& src_found);
    // Closes both files of a run refused as they are opened, dst as it was found.
    static void close_refused(handles& held, const char* dst);
    // Closes src, then dst; false when closing dst failed. A dst that the run never
    // replaced is left as it was found; one that it created is removed unless a byte of
    // the output reached it or the output began and no write of it failed (a failed
    // removal is reported and changes no status). A failed close is reported unless a
    // write to dst has already failed and been reported.
    bool close_files(bool dst_failure_reported);

    const char* src_;
    const char* dst_;
    handles files_;
    bool src_opened_ = false;
    opened_src src_found_;
    bool opened_;
    platform::file_input in_;
    platform::file_output out_;
    progress_lines progress_;
    struct handed_step {
        progress_lines& progress;
        void operator()() const { progress.record_handed(); }
    };
    handed_step handed_{progress_};
    record_output records_{out_, handed_};
};

}  // namespace run
