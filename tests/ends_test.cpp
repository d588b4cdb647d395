// The exit status of a run that got to its block loop, from how the loop ended and
// whether dst closed: every pair, and the statuses the programs document.
#include <gtest/gtest.h>

#include "run/ends.h"

namespace {

using run::loop_end;

TEST(run_status, every_end_of_the_loop_with_dst_closed_or_not) {
    const struct {
        loop_end end;
        bool dst_closed;
        int status;
    } table[] = {
        {loop_end::done, true, 0},
        // Records that never reached dst whole are a failed write.
        {loop_end::done, false, 255},
        {loop_end::refused, true, 1},
        // The first failure decides: the refusal came before the close.
        {loop_end::refused, false, 1},
        {loop_end::read_failed, true, 1},
        {loop_end::read_failed, false, 1},
        {loop_end::write_failed, true, 255},
        {loop_end::write_failed, false, 255},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message() << "end " << static_cast<int>(c.end) << ", dst closed " << c.dst_closed);
        EXPECT_EQ(run::run_status(c.end, c.dst_closed), c.status);
    }
}

TEST(run_status, the_documented_statuses) {
    EXPECT_EQ(run::status_succeeded, 0);
    EXPECT_EQ(run::status_refused, 1);
    EXPECT_EQ(run::status_write_failed, 255);
}

}  // namespace
