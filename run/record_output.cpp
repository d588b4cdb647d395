#include "run/record_output.h"

namespace run {

bool record_output::begin() {
    if (dst_.start()) return true;
    error_ = dst_.error();
    return false;
}

bool record_output::write(const std::uint8_t* data, std::size_t size) {
    if (!begin()) return false;
    if (dst_.write(data, size)) return true;
    error_ = dst_.error();
    return false;
}

bool record_output::record_handed() {
    if (!begin()) return false;
    handed_();
    return true;
}

loop_result record_output::ended(const loop_result& result) {
    if (result.end != loop_end::done || begin()) return result;
    return {loop_end::write_failed, error_, result.blocks};
}

}  // namespace run
