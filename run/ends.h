// How a block loop ends, the same for both programs.
#pragma once

#include <cstdint>

#include "run/step_ref.h"

namespace run {

enum class loop_end {
    input_used_up,     // the input held no further block
    cut_short,         // the input ended inside a block
    end_of_file_mark,  // the unfinished block was a lone byte 26 at the very end
    read_failed,
    write_failed,
};

struct loop_result {
    loop_end end;
    int error;            // error number of the failed call
    std::int64_t blocks;  // blocks completed, each of them reported
};

// Called after each block's record has been handed to the output, with its number.
using progress_report = step_ref<void(std::int64_t block_number)>;

}  // namespace run
