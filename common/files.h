// Opening, reporting on and closing the two files of a run; the same in both programs.
#pragma once

#include <cstdio>
#include <memory>

namespace common {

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
// Reports a failed read of src or write of dst; returns the run's exit status for it.
int report_read_failure(const char* src, int error);
int report_write_failure(const char* dst, int error);
// Reports that memory ran out; returns the run's exit status for it.
int report_out_of_memory();

enum class open_outcome { opened, refused, out_of_memory };

// Opens src for reading (a directory is refused), then dst for writing without
// emptying it, refusing a dst that is src itself. Reports its own refusals; an
// outcome other than opened leaves nothing open and dst as it was found.
open_outcome open_files(const char* src, const char* dst, files& f);

// Closes src, then dst. A dst that the run never replaced is left as it was found,
// or removed when the run created it (a failed removal is reported and changes no
// status). A failed close of dst is a write failure: reported unless a write to dst
// has already failed and been reported. The first failure decides.
int close_files(files& f, const char* dst, int status, bool dst_failure_reported);

}  // namespace common
