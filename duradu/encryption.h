// What duradu's main calls: the program that encryption.cpp describes, built and run.
#pragma once

namespace duradu {

// Runs duradu on its command line; the exit status.
int run_encryption(int argc, char** argv);

}  // namespace duradu
