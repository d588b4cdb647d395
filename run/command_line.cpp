#include "run/command_line.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "messages.h"

namespace run {

namespace {

constexpr std::size_t no_option = static_cast<std::size_t>(-1);

// Whether `argument` is `name`, alone (`inline_value` null) or as "name=value".
bool is_named(const char* argument, const char* name, const char*& inline_value) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0) return false;
    if (argument[length] == 0) {
        inline_value = nullptr;
        return true;
    }
    if (argument[length] == '=') {
        inline_value = argument + length + 1;
        return true;
    }
    return false;
}

// Which of the program's options `argument` names, alone or as "name=value"; no_option
// when it names none.
std::size_t find_option(const char* argument, const option_table& taken, const char*& inline_value) {
    for (std::size_t n = 0; n < taken.size(); ++n) {
        if (is_named(argument, taken[n].name, inline_value)) return n;
    }
    return no_option;
}

// The option of another program (option_table::not_taken) that `argument` names, alone
// or as "name=value"; null when it names none.
const char* find_not_taken(const char* argument, const option_table& taken) {
    const char* value = nullptr;
    for (const char* name : taken.not_taken()) {
        if (is_named(argument, name, value)) return name;
    }
    return nullptr;
}

bool looks_like_option(const char* argument) { return std::strncmp(argument, "--", 2) == 0; }

bool stands_alone(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0;
}

// One of the options the program takes, alone or as "name=value".
bool names_taken_option(const char* argument, const option_table& taken) {
    const char* value = nullptr;
    return find_option(argument, taken, value) != no_option;
}

constexpr command_line wrong{request::usage, {}, {}};

command_line refused(command_fault fault, const char* named) { return {request::usage, {}, {fault, named}}; }

// Why `count` names are not the names wanted. Before any "--", a name that is an option
// was meant as one.
command_status names_fault(int count, const char* const* names, bool after_double_dash, const option_table& taken) {
    for (int n = 0; n < count && !after_double_dash; ++n) {
        if (stands_alone(names[n])) return {command_fault::stands_alone, names[n]};
        if (names_taken_option(names[n], taken)) return {command_fault::option_after_names, names[n]};
    }
    if (count > 2) return {command_fault::extra_name, names[2]};
    if (count == 1) return {command_fault::missing_dst, names[0]};
    return {command_fault::missing_names, nullptr};
}

// Of two arguments, which are the files whatever they are named, the first that names
// --help, --version or an option the program takes.
command_status doubtful_names(const char* const* names, const option_table& taken) {
    for (int n = 0; n < 2; ++n) {
        if (stands_alone(names[n])) return {command_fault::stands_alone, names[n]};
        const char* value = nullptr;
        const std::size_t which = find_option(names[n], taken, value);
        if (which == no_option) continue;
        const bool wants_names = taken[which].names != names_wanted::src_and_dst;
        if (n == 0 && wants_names && value != nullptr) return {command_fault::names_option_as_name, names[n]};
        return {command_fault::option_as_name, names[n]};
    }
    return {};
}

command_line read_options(int argc, const char* const* argv, const option_table& taken) {
    arguments given;
    std::uint64_t seen = 0;  // a bit for each option of the table
    names_wanted wanted = names_wanted::src_and_dst;
    int next = 1;
    while (next < argc && std::strcmp(argv[next], "--") != 0 && looks_like_option(argv[next])) {
        const char* argument = argv[next];
        if (stands_alone(argument)) return refused(command_fault::stands_alone, argument);
        const char* value = nullptr;
        const std::size_t which = find_option(argument, taken, value);
        if (which == no_option) {
            const char* elsewhere = find_not_taken(argument, taken);
            if (elsewhere != nullptr) return refused(command_fault::option_not_taken, elsewhere);
            return refused(command_fault::unknown_option, argument);
        }
        const option_form option = taken[which];
        const bool takes_value = option.value != option_value::none;
        if (takes_value && value == nullptr) {
            if (next + 1 >= argc) return refused(command_fault::missing_value, option.name);
            value = argv[++next];
        } else if (!takes_value && value != nullptr) {
            return refused(command_fault::unexpected_value, option.name);
        }
        const std::uint64_t bit = std::uint64_t{1} << which;
        if ((seen & bit) != 0) return refused(command_fault::repeated_option, option.name);
        seen |= bit;
        taken.set(which, given.run, value);
        if (option.names != names_wanted::src_and_dst) wanted = option.names;
        ++next;
    }
    const bool after_double_dash = next < argc && std::strcmp(argv[next], "--") == 0;
    if (after_double_dash) ++next;
    const int count = argc - next;
    if (wanted == names_wanted::src_and_dst ? count != 2 : count < 1) {
        return {request::usage, {}, names_fault(count, argv + next, after_double_dash, taken)};
    }
    given.names = {argv + next, static_cast<std::size_t>(count)};
    if (wanted == names_wanted::src_and_dst) {
        given.src = argv[next];
        given.dst = argv[next + 1];
    }
    return {request::run, given, {}};
}

// An option's line: the indent, its name and placeholder, then its text, in the column
// past help_indent, two spaces on at least; a name that leaves less has its text begin
// on the next line.
constexpr std::string_view option_indent = "  ";
constexpr std::string_view help_indent = "                        ";

const char* placeholder(option_value value) {
    switch (value) {
    case option_value::none:
        return nullptr;
    case option_value::file:
        return messages::file_placeholder;
    case option_value::directory:
        return messages::directory_placeholder;
    }
    return nullptr;
}

}  // namespace

command_line read_command_line(int argc, const char* const* argv, const option_table& taken) {
    if (argc == 3) {
        arguments given;
        given.src = argv[1];
        given.dst = argv[2];
        given.names = {argv + 1, 2};
        return {request::run, given, doubtful_names(argv + 1, taken)};
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return {request::help, {}, {}};
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return {request::version, {}, {}};
    if (argc >= 4) return read_options(argc, argv, taken);
    return wrong;
}

void write_option_help(step_ref<void(std::string_view)> out, const option_table& options) {
    if (options.size() == 0) return;
    out(messages::options_heading);
    for (std::size_t n = 0; n < options.size(); ++n) {
        const option_form option = options[n];
        out(option_indent);
        out(option.name);
        std::size_t width = option_indent.size() + std::strlen(option.name);
        if (const char* shown = placeholder(option.value)) {
            out(" ");
            out(shown);
            width += 1 + std::strlen(shown);
        }
        if (width + 2 > help_indent.size()) {
            out("\n");
            width = 0;
        }
        out(help_indent.substr(width));
        std::string_view help = option.help;
        for (std::size_t end = help.find('\n'); end != std::string_view::npos; end = help.find('\n')) {
            out(help.substr(0, end + 1));
            out(help_indent);
            help.remove_prefix(end + 1);
        }
        out(help);
        out("\n");
    }
}

}  // namespace run
