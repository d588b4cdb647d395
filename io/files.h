// Opening, reporting on and closing the two files of a run; the same in both programs.
#pragma once

#include <cstdio>
#include <memory>

#include "io/loop.h"

namespace io {

inline constexpr int status_refused = 1;
inline constexpr int status_write_failed = 255;

struct files {
    files() = default;
    files(const files&) = delete;
    files& operator=(const files&) = delete;
    // Only for an exit that skipped close_files: closes what is still open while the
    // buffer the output stream points to still exists.
    ~files();

    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    // The output stream's buffer, which must outlive the stream.
    std::unique_ptr<char[]> out_buffer;
};

// The file's name as typed, on standard output, then the system's reason on standard
// error, in the form perror(" ") gives it.
void report_file_error(const char* name, int error);
// The reason alone.
void report_reason(int error);
void report_out_of_memory();
// After each block: its number.
void report_progress(std::int64_t block_number);
// The exit status of a run that got to its block loop: the first failure decides, and
// a dst that fails to close is a failed write.
int run_status(loop_end end, bool dst_closed);

// Opens src for reading (a directory is refused), then dst for writing without
// emptying it, refusing a dst that is src itself. Reports its own failures; false
// leaves nothing open and dst as it was found.
bool open_files(const char* src, const char* dst, files& f);

// Closes src, then dst; false when closing dst failed. A dst that the run never
// replaced is left as it was found, or removed when the run created it (a failed
// removal is reported and changes no status). A failed close is reported unless a
// write to dst has already failed and been reported.
bool close_files(files& f, const char* dst, bool dst_failure_reported);

// The end of a run whose block loop has ended (and whose key is wiped): reports how
// the loop ended unless the input was simply used up, closes both files and returns
// the run's exit status.
int end_run(files& f, const loop_result& result, const char* src, const char* dst);

}  // namespace io
