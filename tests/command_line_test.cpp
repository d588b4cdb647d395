// The command line of both programs: the two files, "--" before them, the two options
// alone, and everything else refused.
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
    for (const case_row& row : table) {
        std::vector<const char*> argv{"program"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        std::string described;
        for (const char* arg : row.args) described += std::string(" ") + arg;
        SCOPED_TRACE("arguments:" + described);
        const run::command_line got = run::read_command_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(got.asked, row.asked);
        EXPECT_EQ(shown(got.given.src), shown(row.src));
        EXPECT_EQ(shown(got.given.dst), shown(row.dst));
    }
}

}  // namespace
