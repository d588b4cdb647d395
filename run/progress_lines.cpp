#include "run/progress_lines.h"

#include <cstdio>

#include "messages.h"

namespace run {

void progress_lines::record_handed() {
    // After a failed write nothing more reaches dst: the records still waiting never will.
    if (out_.error() != 0) return;
    if (waiting_ == most_waiting) {
        (void)out_.flush();
        show_delivered();
        if (out_.error() != 0) return;
    }
    ends_[(oldest_ + waiting_) % most_waiting] = out_.handed();
    ++waiting_;
    show_delivered();
}

void progress_lines::show_delivered() {
    while (waiting_ != 0 && ends_[oldest_] <= out_.delivered()) {
        ++records_delivered_;
        if (shown_lines_) std::printf(messages::finished_block, static_cast<long long>(records_delivered_));
        oldest_ = (oldest_ + 1) % most_waiting;
        --waiting_;
    }
}

bool progress_lines::settle() {
    const bool delivered = out_.finish();
    show_delivered();
    return delivered;
}

}  // namespace run
