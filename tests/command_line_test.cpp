// The command line of both programs: the two files, "--" before them, the two options
// alone, and everything else refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/command_line.h"

namespace {

struct case_row {
    // The loop puts "program" in front of these, so a row with two arguments is read with an argc
    // of 3.
    std::vector<const char*> args;  // after the program's name
    io::request asked;
    // Both names are nullptr in rows that expect no run. The program must then leave src and dst
    // null as well.
    const char* src;
    const char* dst;
};

// Turning names into strings makes EXPECT_EQ compare their text, not their addresses. The null
// check has to come first, because building a std::string from a null pointer is undefined.
std::string shown(const char* name) { return name == nullptr ? "(none)" : name; }

TEST(command_line, table) {
    // A leading "--" is dropped only when exactly two arguments follow it: "--", "a", "b" gives a
    // and b, while "--", "x" takes "--" itself as src. An option counts only when alone, so
    // "--help", "x" is a run on two files.
    const case_row table[] = {
        {{}, io::request::usage, nullptr, nullptr},
        {{"a"}, io::request::usage, nullptr, nullptr},
        {{"a", "b"}, io::request::run, "a", "b"},
        {{"a", "b", "c"}, io::request::usage, nullptr, nullptr},
        {{"--help"}, io::request::help, nullptr, nullptr},
        {{"--version"}, io::request::version, nullptr, nullptr},
        {{"--help", "x"}, io::request::run, "--help", "x"},
        {{"--version", "--help", "a"}, io::request::usage, nullptr, nullptr},
        {{"-h"}, io::request::usage, nullptr, nullptr},
        {{"-"}, io::request::usage, nullptr, nullptr},
        {{"--"}, io::request::usage, nullptr, nullptr},
        {{"--", "x"}, io::request::run, "--", "x"},
        {{"x", "--"}, io::request::run, "x", "--"},
        {{"--", "a", "b"}, io::request::run, "a", "b"},
        {{"--", "--help", "--version"}, io::request::run, "--help", "--version"},
        {{"--", "--", "b"}, io::request::run, "--", "b"},
        {{"--", "--help"}, io::request::run, "--", "--help"},
        {{"a", "--", "b"}, io::request::usage, nullptr, nullptr},
        {{"a", "b", "--"}, io::request::usage, nullptr, nullptr},
        {{"--", "a", "b", "c"}, io::request::usage, nullptr, nullptr},
        {{"--", "--", "a", "b"}, io::request::usage, nullptr, nullptr},
    };
    for (const case_row& row : table) {
        // This vector has no null pointer behind its last argument, so reading must stop at argc.
        std::vector<const char*> argv{"program"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        std::string described;
        for (const char* arg : row.args) described += std::string(" ") + arg;
        // The trace lasts until the end of this pass and names the failing row by its arguments.
        SCOPED_TRACE("arguments:" + described);
        const io::command_line got = io::read_command_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(got.asked, row.asked);
        EXPECT_EQ(shown(got.src), shown(row.src));
        EXPECT_EQ(shown(got.dst), shown(row.dst));
    }
}

}  // namespace
