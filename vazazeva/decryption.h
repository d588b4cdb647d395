// What vazazeva's main calls: the program that decryption.cpp describes, built and run.
#pragma once

namespace vazazeva {

// Runs vazazeva on its command line; the exit status.
int run_decryption(int argc, char** argv);

}  // namespace vazazeva
