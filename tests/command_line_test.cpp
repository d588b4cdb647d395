// The command line of both programs: the names, "--" before them, --help and --version
// alone, the options before the names as a program's entries describe them, what those
// set, --help's lines for them, and everything else refused.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "run/command_line.h"
#include "run/options.h"

namespace {

// What the options of the tests' own programs set for those programs' steps.
struct own_arguments {
    bool kept = false;
    const char* into = nullptr;
};

using option = run::option<own_arguments>;

// The options as duradu describes them; vazazeva takes all but --confirm.
constexpr option password_file{
    .name = "--password-file",
    .value = run::option_value::file,
    .help = "the password from FILE",
    .sets = [](run::settings& run, own_arguments&, const char* file) { run.password_file = file; }};
constexpr option confirm{
    .name = "--confirm",
    .help = "the password asked twice",
    .sets = [](run::settings& run, own_arguments&, const char*) { run.password_confirmed = true; }};
constexpr option quiet{.name = "--quiet",
                       .help = "only what matters",
                       .sets = [](run::settings& run, own_arguments&, const char*) { run.quiet = true; }};
constexpr option no_clobber{
    .name = "--no-clobber",
    .help = "a dst that exists is refused",
    .sets = [](run::settings& run, own_arguments&, const char*) {
        run.dst_creation = platform::output_creation::new_only;
    }};
// Options that set the program's own arguments; --into takes one name or more.
constexpr option keep{.name = "--keep",
                      .help = "kept",
                      .sets = [](run::settings&, own_arguments& own, const char*) { own.kept = true; }};
constexpr option into{.name = "--into",
                      .value = run::option_value::directory,
                      .help = "into DIR",
                      .sets = [](run::settings&, own_arguments& own, const char* directory) { own.into = directory; },
                      .names = run::names_wanted::one_or_more};

constexpr option duradus_options[] = {password_file, confirm, quiet, no_clobber};
constexpr option vazazevas_options[] = {password_file, quiet, no_clobber};
constexpr const char* duradus_alone[] = {"--confirm"};
constexpr option options_of_its_own[] = {quiet, keep, into};

// The options a test program takes.
enum class takes {
    nothing,
    every_option,     // as duradu
    all_but_confirm,  // as vazazeva: --confirm is the other program's
    own_options,      // some that set the program's own arguments
};

run::option_table table_of(takes taken, own_arguments& own) {
    switch (taken) {
    case takes::nothing:
        return {};
    case takes::every_option:
        return {duradus_options, own};
    case takes::all_but_confirm:
        return {vazazevas_options, own, duradus_alone};
    case takes::own_options:
        return {options_of_its_own, own};
    }
    return {};
}

// Turning names into strings makes EXPECT_EQ compare their text, not their addresses. The null
// check has to come first, because building a std::string from a null pointer is undefined.
std::string shown(const char* name) { return name == nullptr ? "(none)" : name; }

std::string shown(std::span<const char* const> names) {
    std::string text = "names:";
    for (const char* name : names) {
        text += ' ';
        text += shown(name);
    }
    return text;
}

// What a command line gave; its names as text, since they are read from an argv that
// lasts only as long as the reading.
struct read_line {
    run::command_line line;
    std::string names;
    own_arguments own;
};

read_line read(const std::vector<const char*>& args, takes taken) {
    std::vector<const char*> argv{"program"};
    argv.insert(argv.end(), args.begin(), args.end());
    own_arguments own;
    const run::command_line line =
        run::read_command_line(static_cast<int>(argv.size()), argv.data(), table_of(taken, own));
    return {line, shown(line.given.names), own};
}

std::string described(const std::vector<const char*>& args) {
    std::string text = "arguments:";
    for (const char* arg : args) text += std::string(" ") + arg;
    return text;
}

// Every setting, as text: a setting added later is added here, and to no row.
std::string shown(const run::settings& run) {
    std::string text = "password file ";
    text += shown(run.password_file);
    if (run.quiet) text += ", quiet";
    if (run.dst_creation == platform::output_creation::new_only) text += ", new dst only";
    if (run.password_confirmed) text += ", confirmed";
    return text;
}

TEST(command_line, table) {
    struct case_row {
        std::vector<const char*> args;  // after the program's name
        run::request asked;
        const char* src = nullptr;
        const char* dst = nullptr;
    };
    using run::request;
    const case_row table[] = {
        {.args = {}, .asked = request::usage},
        {.args = {"a"}, .asked = request::usage},
        {.args = {"a", "b"}, .asked = request::run, .src = "a", .dst = "b"},
        {.args = {"a", "b", "c"}, .asked = request::usage},
        {.args = {"--help"}, .asked = request::help},
        {.args = {"--version"}, .asked = request::version},
        {.args = {"--help", "x"}, .asked = request::run, .src = "--help", .dst = "x"},
        {.args = {"--version", "--help", "a"}, .asked = request::usage},
        {.args = {"-h"}, .asked = request::usage},
        {.args = {"-"}, .asked = request::usage},
        {.args = {"--"}, .asked = request::usage},
        {.args = {"--", "x"}, .asked = request::run, .src = "--", .dst = "x"},
        {.args = {"x", "--"}, .asked = request::run, .src = "x", .dst = "--"},
        {.args = {"--", "a", "b"}, .asked = request::run, .src = "a", .dst = "b"},
        {.args = {"--", "--help", "--version"}, .asked = request::run, .src = "--help", .dst = "--version"},
        {.args = {"--", "--", "b"}, .asked = request::run, .src = "--", .dst = "b"},
        {.args = {"--", "--help"}, .asked = request::run, .src = "--", .dst = "--help"},
        {.args = {"a", "--", "b"}, .asked = request::usage},
        {.args = {"a", "b", "--"}, .asked = request::usage},
        {.args = {"--", "a", "b", "c"}, .asked = request::usage},
        {.args = {"--", "--", "a", "b"}, .asked = request::usage},
    };
    // Whatever options a program takes, a command line without any means the same.
    for (const takes taken : {takes::nothing, takes::every_option}) {
        for (const case_row& row : table) {
            SCOPED_TRACE(described(row.args));
            const read_line got = read(row.args, taken);
            EXPECT_EQ(got.line.asked, row.asked);
            EXPECT_EQ(shown(got.line.given.src), shown(row.src));
            EXPECT_EQ(shown(got.line.given.dst), shown(row.dst));
            EXPECT_EQ(shown(got.line.given.run), shown(run::settings{}));
            if (row.asked == request::run) {
                EXPECT_EQ(got.names, shown(std::vector<const char*>{row.src, row.dst}));
            }
        }
    }
}

TEST(command_line, options) {
    struct option_row {
        std::vector<const char*> args;
        takes taken = takes::every_option;
        run::request asked;
        const char* src = nullptr;
        const char* dst = nullptr;
        run::settings run = {};  // what the options set for the run
    };
    using platform::output_creation;
    using run::request;
    const option_row table[] = {
        // Two arguments that look like options are the files.
        {.args = {"--quiet", "--confirm"}, .asked = request::run, .src = "--quiet", .dst = "--confirm"},
        {.args = {"--password-file", "pw"}, .asked = request::run, .src = "--password-file", .dst = "pw"},
        {.args = {"--quiet", "a", "b"}, .asked = request::run, .src = "a", .dst = "b", .run = {.quiet = true}},
        {.args = {"--no-clobber", "--quiet", "a", "b"},
         .asked = request::run,
         .src = "a",
         .dst = "b",
         .run = {.quiet = true, .dst_creation = output_creation::new_only}},
        {.args = {"--confirm", "--no-clobber", "--quiet", "--password-file", "pw", "a", "b"},
         .asked = request::run,
         .src = "a",
         .dst = "b",
         .run = {.password_file = "pw",
                 .quiet = true,
                 .dst_creation = output_creation::new_only,
                 .password_confirmed = true}},
        {.args = {"--password-file=pw", "a", "b"},
         .asked = request::run,
         .src = "a",
         .dst = "b",
         .run = {.password_file = "pw"}},
        {.args = {"--password-file=", "a", "b"}, .asked = request::run, .src = "a", .dst = "b", .run = {.password_file = ""}},
        {.args = {"--password-file", "--quiet", "a", "b"},
         .asked = request::run,
         .src = "a",
         .dst = "b",
         .run = {.password_file = "--quiet"}},
        {.args = {"--quiet", "--", "a", "b"}, .asked = request::run, .src = "a", .dst = "b", .run = {.quiet = true}},
        {.args = {"--quiet", "--", "--help", "--"},
         .asked = request::run,
         .src = "--help",
         .dst = "--",
         .run = {.quiet = true}},
        {.args = {"--confirm", "a", "b"}, .taken = takes::all_but_confirm, .asked = request::usage},
        {.args = {"--quiet", "a", "b"}, .taken = takes::nothing, .asked = request::usage},
        {.args = {"--quiet", "--quiet", "a", "b"}, .asked = request::usage},
        {.args = {"--password-file", "x", "--password-file=y", "a", "b"}, .asked = request::usage},
        {.args = {"--loud", "a", "b"}, .asked = request::usage},
        {.args = {"--quietly", "a", "b"}, .asked = request::usage},
        {.args = {"--quiet=yes", "a", "b"}, .asked = request::usage},
        {.args = {"--help", "a", "b"}, .asked = request::usage},
        {.args = {"--quiet", "a"}, .asked = request::run, .src = "--quiet", .dst = "a"},
        {.args = {"--quiet", "a", "b", "c"}, .asked = request::usage},
        {.args = {"--password-file", "pw", "a"}, .asked = request::usage},
        {.args = {"--quiet", "--password-file"}, .asked = request::run, .src = "--quiet", .dst = "--password-file"},
        {.args = {"--quiet", "--no-clobber", "--password-file"}, .asked = request::usage},
        {.args = {"a", "--quiet", "b"}, .asked = request::usage},
        {.args = {"a", "b", "--quiet"}, .asked = request::usage},
        {.args = {"--quiet", "-q", "b"}, .asked = request::run, .src = "-q", .dst = "b", .run = {.quiet = true}},
        {.args = {"--quiet", "--", "--", "a", "b"}, .asked = request::usage},
    };
    for (const option_row& row : table) {
        SCOPED_TRACE(described(row.args));
        const read_line got = read(row.args, row.taken);
        EXPECT_EQ(got.line.asked, row.asked);
        EXPECT_EQ(shown(got.line.given.src), shown(row.src));
        EXPECT_EQ(shown(got.line.given.dst), shown(row.dst));
        EXPECT_EQ(shown(got.line.given.run), shown(row.run));
    }
}

// An option may set the program's own arguments, and want other names than src and
// dst; the run's settings stay as they are.
TEST(command_line, own_options) {
    struct own_row {
        std::vector<const char*> args;
        run::request asked;
        std::vector<const char*> names = {};
        bool kept = false;
        const char* into = nullptr;
        run::command_fault fault = run::command_fault::none;
    };
    using run::command_fault;
    using run::request;
    const own_row table[] = {
        {.args = {"--keep", "a", "b"}, .asked = request::run, .names = {"a", "b"}, .kept = true},
        {.args = {"--into", "d", "a"}, .asked = request::run, .names = {"a"}, .into = "d"},
        {.args = {"--into=d", "a", "b", "c"}, .asked = request::run, .names = {"a", "b", "c"}, .into = "d"},
        {.args = {"--keep", "--into", "d", "--", "--keep"},
         .asked = request::run,
         .names = {"--keep"},
         .kept = true,
         .into = "d"},
        {.args = {"--keep", "--into", "d"}, .asked = request::usage, .fault = command_fault::missing_names},
        {.args = {"--keep", "a", "b", "c"}, .asked = request::usage, .fault = command_fault::extra_name},
        {.args = {"--keep", "--keep", "a", "b"}, .asked = request::usage, .fault = command_fault::repeated_option},
        {.args = {"--keep=1", "a", "b"}, .asked = request::usage, .fault = command_fault::unexpected_value},
        {.args = {"--quiet", "--into"},
         .asked = request::run,
         .names = {"--quiet", "--into"},
         .fault = command_fault::option_as_name},
        // An option that wants names, with its value behind "=", as the first of two.
        {.args = {"--into=d", "a"},
         .asked = request::run,
         .names = {"--into=d", "a"},
         .fault = command_fault::names_option_as_name},
        {.args = {"a", "--into=d"}, .asked = request::run, .names = {"a", "--into=d"}, .fault = command_fault::option_as_name},
        {.args = {"--into", "a"}, .asked = request::run, .names = {"--into", "a"}, .fault = command_fault::option_as_name},
    };
    for (const own_row& row : table) {
        SCOPED_TRACE(described(row.args));
        const read_line got = read(row.args, takes::own_options);
        EXPECT_EQ(got.line.asked, row.asked);
        EXPECT_EQ(got.line.status.fault, row.fault);
        EXPECT_EQ(got.names, shown(row.names));
        if (row.asked == request::run) {
            EXPECT_EQ(got.own.kept, row.kept);
            EXPECT_EQ(shown(got.own.into), shown(row.into));
        }
        EXPECT_EQ(shown(got.line.given.run), shown(run::settings{}));
        // Only the names src and dst want are src and dst.
        const bool two = row.asked == request::run && row.into == nullptr;
        EXPECT_EQ(got.line.given.src != nullptr && got.line.given.dst != nullptr, two);
    }
}

// What a wrong command line of three arguments or more says was wrong, naming the input
// at fault; and of two arguments, a name that is an option, --help or --version.
TEST(command_line, causes) {
    using run::command_fault;
    struct cause_row {
        std::vector<const char*> args;
        takes taken = takes::every_option;
        run::request asked;
        command_fault fault;
        const char* named = nullptr;
    };
    using run::request;
    const cause_row table[] = {
        {.args = {"--loud", "a", "b"}, .asked = request::usage, .fault = command_fault::unknown_option, .named = "--loud"},
        {.args = {"--quietly", "a", "b"},
         .asked = request::usage,
         .fault = command_fault::unknown_option,
         .named = "--quietly"},
        {.args = {"--loud=3", "a", "b"},
         .asked = request::usage,
         .fault = command_fault::unknown_option,
         .named = "--loud=3"},
        {.args = {"--confirm", "a", "b"},
         .taken = takes::all_but_confirm,
         .asked = request::usage,
         .fault = command_fault::option_not_taken,
         .named = "--confirm"},
        {.args = {"--confirm=yes", "a", "b"},
         .taken = takes::all_but_confirm,
         .asked = request::usage,
         .fault = command_fault::option_not_taken,
         .named = "--confirm"},
        {.args = {"--quiet", "--quiet", "a", "b"},
         .asked = request::usage,
         .fault = command_fault::repeated_option,
         .named = "--quiet"},
        {.args = {"--password-file", "x", "--password-file=y", "a", "b"},
         .asked = request::usage,
         .fault = command_fault::repeated_option,
         .named = "--password-file"},
        {.args = {"--quiet", "--no-clobber", "--password-file"},
         .asked = request::usage,
         .fault = command_fault::missing_value,
         .named = "--password-file"},
        {.args = {"--quiet=yes", "a", "b"},
         .asked = request::usage,
         .fault = command_fault::unexpected_value,
         .named = "--quiet"},
        {.args = {"--quiet", "--quiet=yes", "a", "b"},
         .asked = request::usage,
         .fault = command_fault::unexpected_value,
         .named = "--quiet"},
        {.args = {"--help", "a", "b"}, .asked = request::usage, .fault = command_fault::stands_alone, .named = "--help"},
        {.args = {"--version", "--help", "a"},
         .asked = request::usage,
         .fault = command_fault::stands_alone,
         .named = "--version"},
        {.args = {"a", "b", "--version"},
         .asked = request::usage,
         .fault = command_fault::stands_alone,
         .named = "--version"},
        {.args = {"a", "--quiet", "b"},
         .asked = request::usage,
         .fault = command_fault::option_after_names,
         .named = "--quiet"},
        {.args = {"a", "b", "--password-file=pw"},
         .asked = request::usage,
         .fault = command_fault::option_after_names,
         .named = "--password-file=pw"},
        {.args = {"a", "b", "--confirm"},
         .taken = takes::all_but_confirm,
         .asked = request::usage,
         .fault = command_fault::extra_name,
         .named = "--confirm"},
        {.args = {"a", "b", "--loud"}, .asked = request::usage, .fault = command_fault::extra_name, .named = "--loud"},
        {.args = {"a", "b", "c"}, .asked = request::usage, .fault = command_fault::extra_name, .named = "c"},
        {.args = {"a", "b", "c"},
         .taken = takes::nothing,
         .asked = request::usage,
         .fault = command_fault::extra_name,
         .named = "c"},
        {.args = {"--", "a", "b", "c", "d"}, .asked = request::usage, .fault = command_fault::extra_name, .named = "c"},
        {.args = {"--quiet", "--", "--quiet", "a", "b"},
         .asked = request::usage,
         .fault = command_fault::extra_name,
         .named = "b"},
        {.args = {"a", "--", "b"}, .asked = request::usage, .fault = command_fault::extra_name, .named = "b"},
        {.args = {"--quiet", "--no-clobber", "a"},
         .asked = request::usage,
         .fault = command_fault::missing_dst,
         .named = "a"},
        {.args = {"--password-file", "pw", "a"}, .asked = request::usage, .fault = command_fault::missing_dst, .named = "a"},
        {.args = {"--quiet", "--", "a"}, .asked = request::usage, .fault = command_fault::missing_dst, .named = "a"},
        {.args = {"--quiet", "--no-clobber", "--"}, .asked = request::usage, .fault = command_fault::missing_names},
        // Fewer than three arguments say nothing of a cause.
        {.args = {}, .asked = request::usage, .fault = command_fault::none},
        {.args = {"--quiet"}, .asked = request::usage, .fault = command_fault::none},
        {.args = {"--help"}, .asked = request::help, .fault = command_fault::none},
        // Two arguments are the files; one that names an option is told.
        {.args = {"--quiet", "a"}, .asked = request::run, .fault = command_fault::option_as_name, .named = "--quiet"},
        {.args = {"a", "--no-clobber"},
         .asked = request::run,
         .fault = command_fault::option_as_name,
         .named = "--no-clobber"},
        {.args = {"--password-file=pw", "a"},
         .asked = request::run,
         .fault = command_fault::option_as_name,
         .named = "--password-file=pw"},
        {.args = {"--quiet=x", "a"}, .asked = request::run, .fault = command_fault::option_as_name, .named = "--quiet=x"},
        {.args = {"--quiet", "--help"},
         .asked = request::run,
         .fault = command_fault::option_as_name,
         .named = "--quiet"},
        {.args = {"--help", "x"}, .asked = request::run, .fault = command_fault::stands_alone, .named = "--help"},
        {.args = {"x", "--version"}, .asked = request::run, .fault = command_fault::stands_alone, .named = "--version"},
        {.args = {"--confirm", "x"}, .taken = takes::all_but_confirm, .asked = request::run, .fault = command_fault::none},
        {.args = {"--quiet", "x"}, .taken = takes::nothing, .asked = request::run, .fault = command_fault::none},
        {.args = {"--loud", "x"}, .asked = request::run, .fault = command_fault::none},
        {.args = {"--", "x"}, .asked = request::run, .fault = command_fault::none},
        {.args = {"a", "b"}, .asked = request::run, .fault = command_fault::none},
        // Past "--", names are names.
        {.args = {"--", "--help", "x"}, .asked = request::run, .fault = command_fault::none},
        {.args = {"--quiet", "--", "--no-clobber", "b"}, .asked = request::run, .fault = command_fault::none},
        {.args = {"--quiet", "a", "b"}, .asked = request::run, .fault = command_fault::none},
    };
    for (const cause_row& row : table) {
        SCOPED_TRACE(described(row.args));
        const read_line got = read(row.args, row.taken);
        EXPECT_EQ(got.line.asked, row.asked);
        EXPECT_EQ(got.line.status.fault, row.fault);
        EXPECT_EQ(shown(got.line.status.named), shown(row.named));
    }
}

// --help's lines for the options: the names and placeholders, then the texts in one
// column, a name too long for it with its text on the next line.
TEST(command_line, option_help) {
    const auto sets_nothing = [](run::settings&, own_arguments&, const char*) {};
    const option entries[] = {
        {.name = "--plain", .help = "one line", .sets = sets_nothing},
        {.name = "--password-file", .value = run::option_value::file, .help = "two\nlines", .sets = sets_nothing},
        {.name = "--into-somewhere", .value = run::option_value::directory, .help = "fits", .sets = sets_nothing},
        {.name = "--into-somewhere-", .value = run::option_value::directory, .help = "below", .sets = sets_nothing},
    };
    own_arguments own;
    std::string written;
    auto append = [&written](std::string_view text) { written += text; };
    run::write_option_help(append, run::option_table(entries, own));
    EXPECT_EQ(written,
              "Options, before src and dst:\n"
              "  --plain               one line\n"
              "  --password-file FILE  two\n"
              "                        lines\n"
              "  --into-somewhere DIR  fits\n"
              "  --into-somewhere- DIR\n"
              "                        below\n");
    written.clear();
    run::write_option_help(append, run::option_table{});
    EXPECT_EQ(written, "");
}

}  // namespace
