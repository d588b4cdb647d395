// What a run says on the console of its files and of itself, the same in both programs,
// and the status of a run whose only output is on standard output.
#pragma once

#include <cstddef>

#include "run/options.h"

namespace run {

// The line naming a file of a run of many files (its number of `count`, src and dst),
// said only before whatever the run next says of the file, if it says anything: a quiet
// run so names a file only where there is something to say of it. The names must last
// until the line is said or dropped. Holding one drops one held before and not said.
void hold_file_heading(std::size_t number, std::size_t count, const char* src, const char* dst);
// Says the held line, if there is one; everything said of a file calls it first.
void say_held_line();
void drop_held_line();

// The file's name as typed, on standard output, then the system's reason on standard
// error, in the form perror(" ") gives it.
void report_file_error(const char* name, int error);
// The reason alone.
void report_reason(int error);
// The end of a run whose only output is on standard output (--help, --version): its
// status, a failed write of it reported.
int finish_standard_output();
// --help: the program's usage line, what it does (`about`), its options' lines, the
// rest of its help text (`closing`), then finish_standard_output().
int answer_help(const char* usage, const char* about, const option_table& options, const char* closing);
void report_out_of_memory();

}  // namespace run
