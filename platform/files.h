// The programs' two files: opening them, their identity and size, and what a run
// leaves of its output.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

struct file_identity {
    std::uint64_t device;
    std::uint64_t inode;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};
// False, with errno set, when the identity cannot be learnt.
bool identity_of(std::FILE* file, file_identity& identity);

// Size of the file looked up by name; false with the error number on failure.
bool file_size(const char* path, std::int64_t& size, int& error);

// Opens path for reading as raw bytes; a directory is refused (EISDIR) wherever the
// system would open it. Null with the error number on failure.
std::FILE* open_input(const char* path, int& error);

// The output file, open for writing: written by its descriptor straight to the system,
// never through a C library stream.
class output_descriptor {
public:
    output_descriptor() = default;
    explicit output_descriptor(int number) : number_(number) {}
    bool is_open() const { return number_ != -1; }
    int number() const { return number_; }

private:
    int number_ = -1;
};

// Who may read an output file that the run creates: `shared` as the system's defaults
// allow, `owner_only` its owner alone. An existing file keeps its own mode.
enum class output_access { shared, owner_only };

// A run has one output file, and what it held is lost only once the run has something
// to put in its place. open_output creates the file, or opens the existing one, without
// emptying it; a file that is `input` (however named) is refused. Until replace_output,
// a terminating signal, and discard_output on a failed run, remove a file that the run
// created (for a dangling symbolic link: the file at its target, while that name still
// refers to it) and leave an existing one as it was.
enum class output_open { opened, failed, same_as_input };
// An output that is not open on failure, with the outcome and the error number.
output_descriptor open_output(const char* path, output_access access, const file_identity* input,
                              output_open& outcome, int& error);
// A regular output file that had a name when it was opened and has none now (removed
// since, by hand or by another run) is no output the run can report written: ENOENT,
// otherwise 0.
int check_output_named(output_descriptor file);
// Empties the output file in place (an existing regular file that is not empty) and
// ends the removal guard; devices, pipes and the console are left as they are. Call
// before the run's first byte reaches the file. 0 or the error number; an output
// check_output_named refuses is left alone. `emptied` tells whether it held anything.
int replace_output(output_descriptor file, bool& emptied);
// Removes the output file when the run created it and has not replaced it; 0 when
// there was nothing to remove or it is gone, otherwise the error number.
int discard_output();
// 0, or the error number of a failed close.
int close_output(output_descriptor file);

// Asks the system to start writing a range of an output file to its device, without
// waiting. A hint: nothing is reported, and where it does not apply nothing happens.
void start_writeback(output_descriptor file, std::int64_t offset, std::int64_t length);

// The system's text for an error number.
const char* error_text(int error);

}  // namespace platform
