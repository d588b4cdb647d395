// A program's step after its block loop: called only on a complete output, once the
// whole of it has reached dst and before dst is closed; it sees src's identity and
// times as the run opened src, and its status is the run's. The times a file's
// opening reads, and the step that gives them to dst.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "run/command_line.h"
#include "run/ends.h"
#include "run/files.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// A directory of the test's own, removed with everything in it.
class scratch {
public:
    scratch() : path_(fs::temp_directory_path() / ("duradu-after-loop-" + std::to_string(std::random_device{}()))) {
        fs::create_directory(path_);
    }
    ~scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;

    std::string file(const char* name, const std::string& bytes) const {
        std::string path = name_of(name);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f == nullptr) return path;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    std::string name_of(const char* name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Times a test sets, as far from now as the systems keep them (Windows: to 100 ns).
constexpr platform::file_time modified{1'000'000'000, 123'456'700};
constexpr platform::file_time accessed{1'100'000'000, 765'432'100};

#ifdef _WIN32
FILETIME windows_time(const platform::file_time& t) {
    const auto ticks = static_cast<std::uint64_t>((t.seconds + 11'644'473'600) * 10'000'000 + t.nanoseconds / 100);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}
#endif

void set_times(const std::string& path) {
#ifdef _WIN32
    const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const FILETIME written = windows_time(modified);
    const FILETIME read = windows_time(accessed);
    EXPECT_NE(SetFileTime(file, nullptr, &read, &written), 0);
    CloseHandle(file);
#else
    const timespec times[2] = {{accessed.seconds, accessed.nanoseconds}, {modified.seconds, modified.nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
#endif
}

void expect_times(const platform::file_times& times) {
    EXPECT_EQ(times.modified, modified);
    // Opening a file, which reads nothing of it, leaves its access time on POSIX; wine
    // sets it to the time of the opening.
#ifndef _WIN32
    EXPECT_EQ(times.accessed, accessed);
#endif
}

TEST(file_times, of_a_file_as_opened) {
    const scratch dir;
    const std::string path = dir.file("src", "bytes");
    set_times(path);
    int error = 0;
    platform::input_file file;
    ASSERT_TRUE(file.open(path.c_str(), error)) << error;
    platform::file_times times{};
    EXPECT_TRUE(file.times(times));
    expect_times(times);
}

// A quiet run of src into dst, as its command line gives it.
run::arguments quiet_run(const std::string& src, const std::string& dst) {
    run::arguments given;
    given.src = src.c_str();
    given.dst = dst.c_str();
    given.run.quiet = true;
    return given;
}

// One record written and handed over whole, as a block loop leaves its output.
void hand_over(run::files& files, const std::string& record) {
    ASSERT_TRUE(files.output().write(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
    ASSERT_TRUE(files.output().record_handed());
}

// What the step saw when the run called it.
struct seen {
    bool called = false;
    std::uintmax_t dst_size = 0;  // by dst's name
    bool dst_open = false;
    std::optional<platform::file_identity> src_identity;
    std::optional<platform::file_times> src_times;
};

struct step_case {
    const char* what;
    run::loop_end end;
    int step_status;  // what the step returns
    bool called;
    int status;  // the run's
};

TEST(after_loop, runs_on_a_complete_output_before_the_close_and_gives_its_status) {
    const step_case table[] = {
        {"done, the step succeeds", run::loop_end::done, run::status_succeeded, true, run::status_succeeded},
        {"done, the step fails", run::loop_end::done, run::status_refused, true, run::status_refused},
        {"the input refused", run::loop_end::refused, run::status_succeeded, false, run::status_refused},
        {"a read failed", run::loop_end::read_failed, run::status_succeeded, false, run::status_refused},
    };
    const std::string plain = "the bytes of a record";
    for (const step_case& c : table) {
        SCOPED_TRACE(c.what);
        const scratch dir;
        const std::string src = dir.file("src", "src's bytes");
        set_times(src);
        const std::string dst = dir.name_of("dst");
        const run::arguments given = quiet_run(src, dst);
        run::files files(given, platform::output_access::owner_only, nullptr);
        ASSERT_TRUE(files.opened());
        hand_over(files, plain);
        seen step;
        auto after = [&step, &c, &dst](const run::opened_src& opened, platform::output_file& out) {
            step.called = true;
            step.dst_size = fs::file_size(dst);
            step.dst_open = out.is_open();
            step.src_identity = opened.identity;
            step.src_times = opened.times;
            return c.step_status;
        };
        const int error = c.end == run::loop_end::read_failed ? EIO : 0;
        EXPECT_EQ(files.finish({c.end, error, 1}, after), c.status);
        EXPECT_EQ(step.called, c.called);
        if (!step.called) continue;
        EXPECT_EQ(step.dst_size, plain.size()) << "the step came before the last bytes reached dst";
        EXPECT_TRUE(step.dst_open);
        int open_error = 0;
        platform::input_file again;
        ASSERT_TRUE(again.open(src.c_str(), open_error)) << open_error;
        platform::file_identity identity{};
        ASSERT_TRUE(again.identity(identity));
        ASSERT_TRUE(step.src_identity.has_value());
        EXPECT_EQ(*step.src_identity, identity);
        ASSERT_TRUE(step.src_times.has_value());
        expect_times(*step.src_times);
        // A failed step leaves the complete output in dst.
        EXPECT_EQ(fs::file_size(dst), plain.size());
    }
}

// The step that gives dst src's times, on a complete output: a regular src's times, as
// read at its opening, reach dst before its close; a src without times sets none.
TEST(after_loop, keeps_src_times_in_dst) {
    for (const bool src_has_times : {true, false}) {
        SCOPED_TRACE(src_has_times ? "a regular src" : "a src without times");
        const scratch dir;
        const std::string src = dir.file("src", "src's bytes");
        set_times(src);
        const std::string dst = dir.name_of("dst");
        const run::arguments given = quiet_run(src, dst);
        run::files files(given, platform::output_access::owner_only, nullptr);
        ASSERT_TRUE(files.opened());
        const std::string plain = "the bytes of a record";
        hand_over(files, plain);
        auto after = [&dst, src_has_times](const run::opened_src& opened, platform::output_file& out) {
            return run::keep_src_times(src_has_times ? opened : run::opened_src{opened.identity, std::nullopt}, out,
                                       dst.c_str());
        };
        EXPECT_EQ(files.finish({run::loop_end::done, 0, 1}, after), run::status_succeeded);
        int error = 0;
        platform::input_file written;
        ASSERT_TRUE(written.open(dst.c_str(), error)) << error;
        platform::file_times times{};
        ASSERT_TRUE(written.times(times));
        if (src_has_times) {
            expect_times(times);
        } else {
            EXPECT_NE(times.modified, modified);
        }
    }
}

}  // namespace
