// The end of a run on real files: how its block loop ended and what reached dst give
// the exit status, the progress lines, the notice and the reports printed, and what is
// left of dst (as it was found, removed, or holding the records).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "run/command_line.h"
#include "run/ends.h"
#include "run/files.h"
#include "support/scratch_directory.h"

namespace {

using run::loop_end;

// What an existing dst holds before the run.
const std::vector<std::uint8_t> old_contents = {'o', 'l', 'd', '\n'};
constexpr const char* notice = "what the program says of the input's end\n";

enum class left { absent, as_found, records };

struct finish_case {
    const char* what;
    bool dst_existed;
    std::vector<std::size_t> records;  // the size of each record the loop wrote and handed over
    bool quiet;
    run::loop_result loop;
    int status;
    // "{src}" and "{dst}" stand for the files' names.
    const char* printed;
    const char* printed_on_error;
    left dst;
};

std::string named(std::string text, const std::string& src, const std::string& dst) {
    for (const auto& [mark, name] : {std::pair<std::string, std::string>{"{src}", src}, {"{dst}", dst}}) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + name.size()))
            text.replace(at, mark.size(), name);
    }
    return text;
}

// The line that follows a file's name in a report.
std::string reason(int error) { return std::string(" : ") + std::strerror(error) + "\n"; }

// The bytes of the records, each of its own, never zero.
std::vector<std::uint8_t> record_bytes(std::size_t record, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t n = 0; n < size; ++n) bytes[n] = static_cast<std::uint8_t>(1 + (record * 37 + n) % 250);
    return bytes;
}

struct finished_run {
    int status;
    std::string printed;
    std::string printed_on_error;
    std::vector<std::uint8_t> written;  // what the loop wrote
};

// Opens src and dst as a run does, writes the case's records, optionally removes dst,
// and ends the run as the case's loop ended.
finished_run finish(const finish_case& c, const std::string& src, const std::string& dst, bool remove_dst = false) {
    run::arguments given{src.c_str(), dst.c_str()};
    given.run.quiet = c.quiet;
    finished_run result{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        run::files files(given, platform::output_access::owner_only, nullptr);
        EXPECT_TRUE(files.opened());
        for (std::size_t n = 0; n < c.records.size(); ++n) {
            const std::vector<std::uint8_t> bytes = record_bytes(n, c.records[n]);
            EXPECT_TRUE(files.output().write(bytes.data(), bytes.size()));
            EXPECT_TRUE(files.output().record_handed());
            result.written.insert(result.written.end(), bytes.begin(), bytes.end());
        }
        if (remove_dst) {
            EXPECT_TRUE(std::filesystem::remove(dst));
        }
        auto nothing_after = [](const run::opened_src&, platform::output_file&) { return run::status_succeeded; };
        result.status = files.finish(c.loop, nothing_after);
    }
    result.printed = testing::internal::GetCapturedStdout();
    result.printed_on_error = testing::internal::GetCapturedStderr();
    return result;
}

void check_finish(const finish_case& c, bool remove_dst = false) {
    SCOPED_TRACE(c.what);
    const test_support::scratch_directory scratch;
    scratch.write("src", {'s', 'r', 'c'});
    if (c.dst_existed) scratch.write("dst", old_contents);
    const std::string src = scratch.path("src");
    const std::string dst = scratch.path("dst");

    const finished_run got = finish(c, src, dst, remove_dst);

    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.printed, named(c.printed, src, dst));
    EXPECT_EQ(got.printed_on_error, named(c.printed_on_error, src, dst));
    switch (c.dst) {
    case left::absent:
        EXPECT_FALSE(scratch.exists("dst")) << "dst left behind";
        break;
    case left::as_found:
        EXPECT_EQ(scratch.read("dst"), old_contents) << "dst as it was found";
        break;
    case left::records:
        EXPECT_TRUE(scratch.exists("dst"));
        EXPECT_EQ(scratch.read("dst"), got.written) << "dst holding the records";
        break;
    }
    EXPECT_EQ(scratch.read("src"), (std::vector<std::uint8_t>{'s', 'r', 'c'})) << "src untouched";
}

TEST(files_finish, status_messages_and_dst_for_each_end_of_the_loop) {
    const std::string eio = reason(EIO);
    const std::string enospc = reason(ENOSPC);
    const finish_case table[] = {
        {"done, two records", false, {5, 7}, false, {loop_end::done, 0, 2}, 0,
         "Finished block number 1\nFinished block number 2\n", "", left::records},
        {"done, two records, quiet", false, {5, 7}, true, {loop_end::done, 0, 2}, 0, "", "", left::records},
        {"done with a notice", true, {3}, false, {loop_end::done, 0, 1, notice}, 0,
         "Finished block number 1\nwhat the program says of the input's end\n", "", left::records},
        // An end that is no failure is the run's output, empty as it is.
        {"done without a record, a new dst", false, {}, false, {loop_end::done, 0, 0}, 0, "", "", left::records},
        {"done without a record, an existing dst", true, {}, false, {loop_end::done, 0, 0}, 0, "", "",
         left::records},
        {"refused without a record, a new dst", false, {}, false, {loop_end::refused, 0, 0, notice}, 1,
         "what the program says of the input's end\n", "", left::absent},
        {"refused without a record, an existing dst", true, {}, false, {loop_end::refused, 0, 0, notice}, 1,
         "what the program says of the input's end\n", "", left::as_found},
        {"refused after a record", true, {4}, false, {loop_end::refused, 0, 1, notice}, 1,
         "Finished block number 1\nwhat the program says of the input's end\n", "", left::records},
        {"read failed without a record, a new dst", false, {}, false, {loop_end::read_failed, EIO, 0}, 1, "\n{src}",
         eio.c_str(), left::absent},
        {"read failed without a record, an existing dst", true, {}, false, {loop_end::read_failed, EIO, 0}, 1,
         "\n{src}", eio.c_str(), left::as_found},
        {"read failed after two records", false, {6, 6}, false, {loop_end::read_failed, EIO, 2}, 1,
         "Finished block number 1\nFinished block number 2\n\n{src}", eio.c_str(), left::records},
        {"write failed before a byte reached a new dst", false, {}, false, {loop_end::write_failed, ENOSPC, 0}, 255,
         "\n{dst}", enospc.c_str(), left::absent},
        {"write failed before a byte reached an existing dst", true, {}, false, {loop_end::write_failed, ENOSPC, 0},
         255, "\n{dst}", enospc.c_str(), left::as_found},
    };
    for (const finish_case& c : table) check_finish(c);
}

#ifndef _WIN32
// Windows removes no file that is open without delete sharing, as dst is.
TEST(files_finish, a_dst_removed_before_the_end_is_a_failed_write) {
    const std::string enoent = reason(ENOENT);
    const finish_case table[] = {
        {"a new dst", false, {5}, false, {loop_end::done, 0, 1}, 255, "Finished block number 1\n\n{dst}",
         enoent.c_str(), left::absent},
        {"an existing dst, the loop refused", true, {5}, false, {loop_end::refused, 0, 1, notice}, 1,
         "Finished block number 1\nwhat the program says of the input's end\n\n{dst}", enoent.c_str(), left::absent},
    };
    for (const finish_case& c : table) check_finish(c, true);
}
#endif

TEST(files_refuse, closes_both_files_with_dst_as_found) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "an existing dst" : "a new dst");
        const test_support::scratch_directory scratch;
        scratch.write("src", {'s'});
        if (existed) scratch.write("dst", old_contents);
        const std::string src = scratch.path("src");
        const std::string dst = scratch.path("dst");
        testing::internal::CaptureStdout();
        int status = 0;
        {
            run::files files(run::arguments{src.c_str(), dst.c_str()}, platform::output_access::owner_only, nullptr);
            EXPECT_TRUE(files.opened());
            EXPECT_TRUE(scratch.exists("dst")) << "dst open before the refusal";
            status = files.refuse();
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(status, 1);
        EXPECT_EQ(scratch.exists("dst"), existed);
        if (existed) {
            EXPECT_EQ(scratch.read("dst"), old_contents);
        }
    }
}

}  // namespace
