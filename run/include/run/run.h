// The order of a run, the same for both programs; what differs is the program's.
#pragma once

#include "run/program.h"

namespace run {

// Prepares the process, has the program start, reads the command line by the program's
// options and answers --help and --version; otherwise opens the password file if the
// options name one, then the files, has the program settle the run, makes the pipeline
// and the key tables before the password, enters the key (asked twice if the options
// say so), runs the program's block loop, wipes the key, settles the output, has the
// program's step after the loop, closes the files and returns the exit status. Memory
// that cannot be had before the key is entered refuses the run.
int run_program(int argc, char** argv, program& p);

}  // namespace run
