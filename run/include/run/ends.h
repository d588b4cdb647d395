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

// The exit statuses of the programs.
inline constexpr int status_succeeded = 0;
inline constexpr int status_refused = 1;
inline constexpr int status_write_failed = 255;

// The exit status of a run that got to its block loop: the first failure decides, and
// a dst that fails to close is a failed write.
constexpr int run_status(loop_end end, bool dst_closed) {
    switch (end) {
    case loop_end::done:
        return dst_closed ? status_succeeded : status_write_failed;
    case loop_end::refused:
    case loop_end::read_failed:
        return status_refused;
    case loop_end::write_failed:
        return status_write_failed;
    }
    return status_refused;
}

}  // namespace run
