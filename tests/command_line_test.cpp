// The command line of both programs: the two files, "--" before them, --help and
// --version alone, the options before the files, and everything else refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/command_line.h"

namespace {

struct case_row {
    std::vector<const char*> args;  // after the program's name
    run::request asked;
    const char* src;
    const char* dst;
};

// Every option, as duradu takes them; vazazeva takes all but --confirm.
constexpr run::option_set every_option{.password_file = true, .confirm = true, .quiet = true, .no_clobber = true};
constexpr run::option_set without_confirm{.password_file = true, .confirm = false, .quiet = true, .no_clobber = true};

struct option_row {
    std::vector<const char*> args;
    run::option_set taken;
    run::request asked;
    const char* src;
    const char* dst;
    const char* password_file;
    bool confirm;
    bool quiet;
    bool no_clobber;
};

run::command_line read(const std::vector<const char*>& args, const run::option_set& taken) {
    std::vector<const char*> argv{"program"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run::read_command_line(static_cast<int>(argv.size()), argv.data(), taken);
}

std::string described(const std::vector<const char*>& args) {
    std::string text = "arguments:";
    for (const char* arg : args) text += std::string(" ") + arg;
    return text;
}

std::string shown(const char* name) { return name == nullptr ? "(none)" : name; }

TEST(command_line, table) {
    const case_row table[] = {
        {{}, run::request::usage, nullptr, nullptr},
        {{"a"}, run::request::usage, nullptr, nullptr},
        {{"a", "b"}, run::request::run, "a", "b"},
        {{"a", "b", "c"}, run::request::usage, nullptr, nullptr},
        {{"--help"}, run::request::help, nullptr, nullptr},
        {{"--version"}, run::request::version, nullptr, nullptr},
        {{"--help", "x"}, run::request::run, "--help", "x"},
        {{"--version", "--help", "a"}, run::request::usage, nullptr, nullptr},
        {{"-h"}, run::request::usage, nullptr, nullptr},
        {{"-"}, run::request::usage, nullptr, nullptr},
        {{"--"}, run::request::usage, nullptr, nullptr},
        {{"--", "x"}, run::request::run, "--", "x"},
        {{"x", "--"}, run::request::run, "x", "--"},
        {{"--", "a", "b"}, run::request::run, "a", "b"},
        {{"--", "--help", "--version"}, run::request::run, "--help", "--version"},
        {{"--", "--", "b"}, run::request::run, "--", "b"},
        {{"--", "--help"}, run::request::run, "--", "--help"},
        {{"a", "--", "b"}, run::request::usage, nullptr, nullptr},
        {{"a", "b", "--"}, run::request::usage, nullptr, nullptr},
        {{"--", "a", "b", "c"}, run::request::usage, nullptr, nullptr},
        {{"--", "--", "a", "b"}, run::request::usage, nullptr, nullptr},
    };
    // Whatever options a program takes, a command line without any means the same.
    for (const run::option_set& taken : {run::option_set{}, every_option}) {
        for (const case_row& row : table) {
            SCOPED_TRACE(described(row.args));
            const run::command_line got = read(row.args, taken);
            EXPECT_EQ(got.asked, row.asked);
            EXPECT_EQ(shown(got.given.src), shown(row.src));
            EXPECT_EQ(shown(got.given.dst), shown(row.dst));
            EXPECT_EQ(got.given.password_file, nullptr);
            EXPECT_FALSE(got.given.confirm || got.given.quiet || got.given.no_clobber);
        }
    }
}

TEST(command_line, options) {
    using run::request;
    const option_row table[] = {
        // Two arguments that look like options are the files.
        {{"--quiet", "--confirm"}, every_option, request::run, "--quiet", "--confirm", nullptr, false, false, false},
        {{"--password-file", "pw"}, every_option, request::run, "--password-file", "pw", nullptr, false, false, false},
        {{"--quiet", "a", "b"}, every_option, request::run, "a", "b", nullptr, false, true, false},
        {{"--no-clobber", "--quiet", "a", "b"}, every_option, request::run, "a", "b", nullptr, false, true, true},
        {{"--confirm", "--no-clobber", "--quiet", "--password-file", "pw", "a", "b"}, every_option, request::run, "a",
         "b", "pw", true, true, true},
        {{"--password-file=pw", "a", "b"}, every_option, request::run, "a", "b", "pw", false, false, false},
        {{"--password-file=", "a", "b"}, every_option, request::run, "a", "b", "", false, false, false},
        {{"--password-file", "--quiet", "a", "b"}, every_option, request::run, "a", "b", "--quiet", false, false,
         false},
        {{"--quiet", "--", "a", "b"}, every_option, request::run, "a", "b", nullptr, false, true, false},
        {{"--quiet", "--", "--help", "--"}, every_option, request::run, "--help", "--", nullptr, false, true, false},
        {{"--confirm", "a", "b"}, without_confirm, request::usage, nullptr, nullptr, nullptr, false, false, false},
        {{"--quiet", "a", "b"}, run::option_set{}, request::usage, nullptr, nullptr, nullptr, false, false, false},
        {{"--quiet", "--quiet", "a", "b"}, every_option, request::usage, nullptr, nullptr, nullptr, false, false,
         false},
        {{"--password-file", "x", "--password-file=y", "a", "b"}, every_option, request::usage, nullptr, nullptr,
         nullptr, false, false, false},
        {{"--loud", "a", "b"}, every_option, request::usage, nullptr, nullptr, nullptr, false, false, false},
        {{"--quietly", "a", "b"}, every_option, request::usage, nullptr, nullptr, nullptr, false, false, false},
        {{"--quiet=yes", "a", "b"}, every_option, request::usage, nullptr, nullptr, nullptr, false, false, false},
        {{"--help", "a", "b"}, every_option, request::usage, nullptr, nullptr, nullptr, false, false, false},
        {{"--quiet", "a"}, every_option, request::run, "--quiet", "a", nullptr, false, false, false},
        {{"--quiet", "a", "b", "c"}, every_option, request::usage, nullptr, nullptr, nullptr, false, false, false},
        {{"--password-file", "pw", "a"}, every_option, request::usage, nullptr, nullptr, nullptr, false, false,
         false},
        {{"--quiet", "--password-file"}, every_option, request::run, "--quiet", "--password-file", nullptr, false,
         false, false},
        {{"--quiet", "--no-clobber", "--password-file"}, every_option, request::usage, nullptr, nullptr, nullptr,
         false, false, false},
        {{"a", "--quiet", "b"}, every_option, request::usage, nullptr, nullptr, nullptr, false, false, false},
        {{"a", "b", "--quiet"}, every_option, request::usage, nullptr, nullptr, nullptr, false, false, false},
        {{"--quiet", "-q", "b"}, every_option, request::run, "-q", "b", nullptr, false, true, false},
        {{"--quiet", "--", "--", "a", "b"}, every_option, request::usage, nullptr, nullptr, nullptr, false, false,
         false},
    };
    for (const option_row& row : table) {
        SCOPED_TRACE(described(row.args));
        const run::command_line got = read(row.args, row.taken);
        EXPECT_EQ(got.asked, row.asked);
        EXPECT_EQ(shown(got.given.src), shown(row.src));
        EXPECT_EQ(shown(got.given.dst), shown(row.dst));
        EXPECT_EQ(shown(got.given.password_file), shown(row.password_file));
        EXPECT_EQ(got.given.confirm, row.confirm);
        EXPECT_EQ(got.given.quiet, row.quiet);
        EXPECT_EQ(got.given.no_clobber, row.no_clobber);
    }
}

// What a wrong command line of three arguments or more says was wrong, naming the input
// at fault; and of two arguments, a name that is an option, --help or --version.
TEST(command_line, causes) {
    using run::command_fault;
    struct cause_row {
        std::vector<const char*> args;
        run::option_set taken;
        run::request asked;
        command_fault fault;
        const char* named;
    };
    const cause_row table[] = {
        {{"--loud", "a", "b"}, every_option, run::request::usage, command_fault::unknown_option, "--loud"},
        {{"--quietly", "a", "b"}, every_option, run::request::usage, command_fault::unknown_option, "--quietly"},
        {{"--loud=3", "a", "b"}, every_option, run::request::usage, command_fault::unknown_option, "--loud=3"},
        {{"--confirm", "a", "b"}, without_confirm, run::request::usage, command_fault::option_not_taken, "--confirm"},
        {{"--confirm=yes", "a", "b"}, without_confirm, run::request::usage, command_fault::option_not_taken,
         "--confirm"},
        {{"--quiet", "--quiet", "a", "b"}, every_option, run::request::usage, command_fault::repeated_option,
         "--quiet"},
        {{"--password-file", "x", "--password-file=y", "a", "b"}, every_option, run::request::usage,
         command_fault::repeated_option, "--password-file"},
        {{"--quiet", "--no-clobber", "--password-file"}, every_option, run::request::usage,
         command_fault::missing_value, "--password-file"},
        {{"--quiet=yes", "a", "b"}, every_option, run::request::usage, command_fault::unexpected_value, "--quiet"},
        {{"--quiet", "--quiet=yes", "a", "b"}, every_option, run::request::usage, command_fault::unexpected_value,
         "--quiet"},
        {{"--help", "a", "b"}, every_option, run::request::usage, command_fault::stands_alone, "--help"},
        {{"--version", "--help", "a"}, every_option, run::request::usage, command_fault::stands_alone, "--version"},
        {{"a", "b", "--version"}, every_option, run::request::usage, command_fault::stands_alone, "--version"},
        {{"a", "--quiet", "b"}, every_option, run::request::usage, command_fault::option_after_names, "--quiet"},
        {{"a", "b", "--password-file=pw"}, every_option, run::request::usage, command_fault::option_after_names,
         "--password-file=pw"},
        {{"a", "b", "--confirm"}, without_confirm, run::request::usage, command_fault::extra_name, "--confirm"},
        {{"a", "b", "--loud"}, every_option, run::request::usage, command_fault::extra_name, "--loud"},
        {{"a", "b", "c"}, every_option, run::request::usage, command_fault::extra_name, "c"},
        {{"a", "b", "c"}, run::option_set{}, run::request::usage, command_fault::extra_name, "c"},
        {{"--", "a", "b", "c", "d"}, every_option, run::request::usage, command_fault::extra_name, "c"},
        {{"--quiet", "--", "--quiet", "a", "b"}, every_option, run::request::usage, command_fault::extra_name, "b"},
        {{"a", "--", "b"}, every_option, run::request::usage, command_fault::extra_name, "b"},
        {{"--quiet", "--no-clobber", "a"}, every_option, run::request::usage, command_fault::missing_dst, "a"},
        {{"--password-file", "pw", "a"}, every_option, run::request::usage, command_fault::missing_dst, "a"},
        {{"--quiet", "--", "a"}, every_option, run::request::usage, command_fault::missing_dst, "a"},
        {{"--quiet", "--no-clobber", "--"}, every_option, run::request::usage, command_fault::missing_names, nullptr},
        // Fewer than three arguments say nothing of a cause.
        {{}, every_option, run::request::usage, command_fault::none, nullptr},
        {{"--quiet"}, every_option, run::request::usage, command_fault::none, nullptr},
        {{"--help"}, every_option, run::request::help, command_fault::none, nullptr},
        // Two arguments are the files; one that names an option is told.
        {{"--quiet", "a"}, every_option, run::request::run, command_fault::option_as_name, "--quiet"},
        {{"a", "--no-clobber"}, every_option, run::request::run, command_fault::option_as_name, "--no-clobber"},
        {{"--password-file=pw", "a"}, every_option, run::request::run, command_fault::option_as_name,
         "--password-file=pw"},
        {{"--quiet=x", "a"}, every_option, run::request::run, command_fault::option_as_name, "--quiet=x"},
        {{"--quiet", "--help"}, every_option, run::request::run, command_fault::option_as_name, "--quiet"},
        {{"--help", "x"}, every_option, run::request::run, command_fault::stands_alone, "--help"},
        {{"x", "--version"}, every_option, run::request::run, command_fault::stands_alone, "--version"},
        {{"--confirm", "x"}, without_confirm, run::request::run, command_fault::none, nullptr},
        {{"--quiet", "x"}, run::option_set{}, run::request::run, command_fault::none, nullptr},
        {{"--loud", "x"}, every_option, run::request::run, command_fault::none, nullptr},
        {{"--", "x"}, every_option, run::request::run, command_fault::none, nullptr},
        {{"a", "b"}, every_option, run::request::run, command_fault::none, nullptr},
        // Past "--", names are names.
        {{"--", "--help", "x"}, every_option, run::request::run, command_fault::none, nullptr},
        {{"--quiet", "--", "--no-clobber", "b"}, every_option, run::request::run, command_fault::none, nullptr},
        {{"--quiet", "a", "b"}, every_option, run::request::run, command_fault::none, nullptr},
    };
    for (const cause_row& row : table) {
        SCOPED_TRACE(described(row.args));
        const run::command_line got = read(row.args, row.taken);
        EXPECT_EQ(got.asked, row.asked);
        EXPECT_EQ(got.status.fault, row.fault);
        EXPECT_EQ(shown(got.status.named), shown(row.named));
    }
}

}  // namespace
