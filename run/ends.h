// How a run's block loop ends, in the terms the run reports and gives its status in;
// each program maps its own outcomes onto them.
#pragma once

#include <cstdint>

namespace run {

enum class loop_end {
    done,     // the input is used up, or ended in a way its program accepts
    refused,  // the input ended in a way its program refuses
    read_failed,
    write_failed,
};

struct loop_result {
    loop_end end;
    int error;            // error number of the failed call
    std::int64_t blocks;  // records handed over
    // What the program says of how its input ended, printed after the last progress
    // line; null when there is nothing to say.
    const char* notice = nullptr;
};

}  // namespace run
