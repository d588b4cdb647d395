// What a run says on the console of its files and of itself, the same in both programs,
// and the status of a run whose only output is on standard output.
#pragma once

namespace run {

// The file's name as typed, on standard output, then the system's reason on standard
// error, in the form perror(" ") gives it.
void report_file_error(const char* name, int error);
// The reason alone.
void report_reason(int error);
// The end of a run whose only output is on standard output (--help, --version): its
// status, a failed write of it reported.
int finish_standard_output();
// --help: the program's usage line and help text, then finish_standard_output().
int answer_help(const char* usage, const char* help);
void report_out_of_memory();

}  // namespace run
