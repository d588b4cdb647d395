// The programs' files: opening them (src, dst and the password file), their identity
// and size, and what a run leaves of its output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

struct file_identity {
    std::uint64_t device;
    std::uint64_t inode;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

// A time of a file: seconds since 1970-01-01 UTC and the nanoseconds past them, as fine
// as the system keeps it.
struct file_time {
    std::int64_t seconds;
    std::int32_t nanoseconds;
    friend bool operator==(const file_time&, const file_time&) = default;
};
// When a file's data was last written and last read.
struct file_times {
    file_time modified;
    file_time accessed;
};
// Size of the file looked up by name; false with the error number on failure.
bool file_size(const char* path, std::int64_t& size, int& error);
// Whether path names a directory, a link to one followed; false with the error number
// (ENOTDIR for a name that is no directory).
bool is_directory_name(const char* path, int& error);
// What a name is before anything opens it: whether it exists (a dangling link does),
// and its identity, where the system tells it (`identified`).
struct name_found {
    bool exists = false;
    bool identified = false;
    file_identity identity{};
};
name_found find_name(const char* path);

// A run's input file, open for reading as raw bytes and unbuffered: reads come in large
// blocks of their own, which a library buffer would only copy and split in two. Closed
// when it goes, if not before.
class input_file {
public:
    input_file() = default;
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    // Opens path; a directory is refused (EISDIR) wherever the system would open it.
    // False with the error number on failure.
    bool open(const char* path, int& error);
    bool is_open() const { return file_ != nullptr; }
    // False, with errno set, when the identity cannot be learnt.
    bool identity(file_identity& identity) const;
    // The times of a regular file; false for anything else (a pipe, a FIFO, a device),
    // whose times say nothing of its data, and, with errno set, when they cannot be learnt.
    bool times(file_times& times) const;
    // Fills the buffer; fewer bytes only at the end of the file or on a failure, which
    // `error` then tells (0 at the end).
    std::size_t read(std::uint8_t* buffer, std::size_t size, int& error);
    void close();

private:
    std::FILE* file_ = nullptr;
};

// Where password lines are read: standard input, or another descriptor the caller has
// open (a terminal among them).
class input_descriptor {
public:
    explicit constexpr input_descriptor(int number) : number_(number) {}
    constexpr int number() const { return number_; }

private:
    int number_;
};

inline constexpr input_descriptor standard_input{0};

// Opens path to read password lines from (--password-file): a descriptor of its own,
// read unbuffered, as raw bytes on Windows, that never becomes the process's
// controlling terminal. A directory is refused (EISDIR) wherever the system would open
// it. False with the error number on failure.
bool open_password_input(const char* path, input_descriptor& opened, int& error);
// Closes what open_password_input opened.
void close_password_input(input_descriptor opened);
// The identity of the file a password input reads; false when it cannot be learnt.
bool identity_of(input_descriptor source, file_identity& identity);

// Who may read an output file that the run creates: `shared` as the system's defaults
// allow, `owner_only` its owner alone. An existing file keeps its own mode.
enum class output_access { shared, owner_only };

// Whether an output file that exists already is opened (`or_existing`) or refused with
// EEXIST (`new_only`), whatever the name is: a file, a directory, a device or a link,
// a dangling one included, whose target is then not created either.
enum class output_creation { or_existing, new_only };

enum class output_open { opened, failed, same_as_input };

// Whether an output file is also the process's standard output or standard error, by
// identity: the same regular file, pipe, FIFO or socket. A character device (a terminal,
// the null device) is neither: it is the device's, not a file that the output makes.
struct standard_overlap {
    bool output = false;
    bool error = false;
};

// How a file the run created goes again should the run end before the file holds a byte
// of its output and before keep(): removed by discard(), or by the terminating signals on
// POSIX (through the handler's record of it); on Windows by the system, through the
// delete mark its handle carries.
struct removal_guard {
    bool armed = false;   // the file is the run's own, and not yet kept
    bool marked = false;  // Windows: the handle carries the delete mark
    int keep_error = 0;   // Windows: the mark could not be cleared, so the file goes at close
};

// While one lives, the process writes one output after another (a run of many files):
// what guards a created output against the terminating signals stays in place between
// them, rather than being set up and taken down for each (on POSIX, 66 system calls an
// output). A signal between two outputs, with none to remove, does what it would
// without it. One at a time.
class many_outputs {
public:
    many_outputs();
    ~many_outputs();
    many_outputs(const many_outputs&) = delete;
    many_outputs& operator=(const many_outputs&) = delete;
};

// A run's one output file, open for writing: written straight to the system, never
// through a C library stream. What it held is lost only once the run has something to
// put in its place: an existing file is left as it was until replace(); a file that the
// run created (for a dangling symbolic link: the file at its target, while that name
// still refers to it) is removed by discard() and by a terminating signal until its
// first byte is in it or keep(), so that a write that fails before any byte reaches it
// leaves no empty file behind. One at a time: the signal handler's record of the
// file it may remove is the process's.
class output_file {
public:
    output_file() = default;
    // Creates the file, or opens the existing one as `creation` allows, without emptying
    // it; a file that is `input` (however named) is refused. Not open on failure, with
    // the error number.
    output_open open(const char* path, output_access access, output_creation creation, const file_identity* input,
                     int& error);
    // What else the file opened last is (standard_overlap): learnt as it is opened, before
    // open() refuses it as `input`, and kept after that refusal.
    standard_overlap overlap() const { return overlap_; }
    // Whether the open file is `other`, however named; false when that cannot be learnt.
    bool is_file(const file_identity& other) const;
    // Only for an exit that skipped discard() and close(): a file still open is
    // discarded, then closed.
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    bool is_open() const { return number_ != -1; }
    // A regular file that had a name when it was opened and has none now (removed
    // since, by hand or by another run) is no output the run can report written:
    // ENOENT, otherwise 0.
    int check_named() const;
    // Empties the file in place (an existing regular file that is not empty); devices,
    // pipes and the console are left as they are. Called before the run's first byte
    // reaches the file. 0 or the error number; a file check_named() refuses is left
    // alone. `emptied` tells whether it held anything.
    int replace(bool& emptied);
    // The run's output is complete, though none of it may be in the file (an empty
    // output): a file the run created stays, as it does once a byte is in it.
    void keep();
    // Removes the file when the run created it and it holds no byte of the run's output
    // and is not kept; 0 when there was nothing to remove or it is gone, otherwise the
    // error number.
    int discard();
    // 0, or the error number of a failed close.
    int close();
    // Writes all of data, going on after a short write or an interruption. 0 or the
    // error number; `written` is how many bytes reached the system either way. The
    // first byte that reaches the file keeps it.
    int write(const std::uint8_t* data, std::size_t size, std::size_t& written);
    // Gives a regular file these times, as fine as its file system keeps them; anything
    // else (a device, a pipe, the console) is left as it is. 0 or the error number.
    int set_times(const file_times& times);
    // Asks the system to start writing a range to its device, without waiting. A hint:
    // nothing is reported, and where it does not apply nothing happens.
    void start_writeback(std::int64_t offset, std::int64_t length) const;

private:
    int number_ = -1;
    // One reached only through /proc/self/fd, removed before the run, has none to lose.
    bool had_name_ = false;
    standard_overlap overlap_;
    removal_guard guard_;
};

// The system's text for an error number.
const char* error_text(int error);

}  // namespace platform
