// When a run's output begins: at its first byte, at the first record handed over (one
// that keeps no byte too) or at an end that is no failure, never before; and a dst that
// cannot begin is a failed write.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/streams.h"
#include "run/ends.h"
#include "run/record_output.h"
#include "support/streams.h"

namespace {

using run::loop_end;

// What the block loop does to the output before its end.
enum class step { byte, record_handed };

constexpr const char* notice = "notice\n";

struct begin_case {
    const char* what;
    std::vector<step> steps;
    loop_end end;  // the loop's, with `notice`
    bool started;
};

// Cannot be emptied (a device that refuses, say): its start fails.
class unreplaceable final : public platform::destination_stream {
public:
    bool write(const std::uint8_t*, std::size_t) override {
        ADD_FAILURE() << "a write to a destination that did not begin";
        return false;
    }

private:
    bool replace_content() override {
        error_ = EACCES;
        return false;
    }
};

TEST(record_output, begins_at_the_first_byte_or_record_or_an_end_that_is_no_failure) {
    const begin_case table[] = {
        {"a byte", {step::byte}, loop_end::write_failed, true},
        {"a record that keeps no byte", {step::record_handed}, loop_end::refused, true},
        {"a byte, then its record", {step::byte, step::record_handed}, loop_end::done, true},
        {"nothing, then done", {}, loop_end::done, true},
        {"nothing, then refused", {}, loop_end::refused, false},
        {"nothing, then a failed read", {}, loop_end::read_failed, false},
        {"nothing, then a failed write", {}, loop_end::write_failed, false},
    };
    for (const begin_case& c : table) {
        SCOPED_TRACE(c.what);
        test_support::memory_run_output out;
        const std::uint8_t byte = 'x';
        for (const step s : c.steps) {
            const bool taken = s == step::byte ? out.records().write(&byte, 1) : out.records().record_handed();
            EXPECT_TRUE(taken);
        }
        const run::loop_result loop{c.end, 0, 7, notice};
        const run::loop_result result = out.records().ended(loop);
        EXPECT_EQ(out.started(), c.started);
        // The run's end is the loop's, whatever it was.
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.notice, notice);
        EXPECT_EQ(result.blocks, 7);
    }
}

TEST(record_output, a_dst_that_cannot_begin_is_a_failed_write) {
    const struct {
        const char* what;
        bool at_end;  // else at `first`
        step first;
    } table[] = {
        {"at a byte", false, step::byte},
        {"at a record that keeps no byte", false, step::record_handed},
        {"at an end that is no failure", true, step::byte},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        unreplaceable dst;
        std::size_t handed = 0;
        auto count = [&handed] { ++handed; };
        run::record_output out(dst, count);
        if (c.at_end) {
            const run::loop_result result = out.ended({loop_end::done, 0, 3, notice});
            EXPECT_EQ(result.end, loop_end::write_failed);
            EXPECT_EQ(result.error, EACCES);
            EXPECT_EQ(result.blocks, 3);
            // What the loop said of how its input ended no longer applies.
            EXPECT_EQ(result.notice, nullptr);
        } else if (c.first == step::byte) {
            const std::uint8_t byte = 'x';
            EXPECT_FALSE(out.write(&byte, 1));
        } else {
            EXPECT_FALSE(out.record_handed());
        }
        EXPECT_EQ(out.error(), EACCES);
        EXPECT_EQ(handed, 0U);
    }
}

}  // namespace
