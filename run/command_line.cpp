#include "run/command_line.h"

#include <cstring>
#include <iterator>

namespace run {

namespace {

enum class option { password_file, confirm, quiet, no_clobber };

struct known_option {
    option which;
    const char* name;
    bool takes_value;
};

constexpr known_option options[] = {
    {option::password_file, "--password-file", true},
    {option::confirm, "--confirm", false},
    {option::quiet, "--quiet", false},
    {option::no_clobber, "--no-clobber", false},
};

bool is_taken(option which, const option_set& taken) {
    switch (which) {
    case option::password_file:
        return taken.password_file;
    case option::confirm:
        return taken.confirm;
    case option::quiet:
        return taken.quiet;
    case option::no_clobber:
        return taken.no_clobber;
    }
    return false;
}

// The option `argument` names, alone or as "name=value"; null when it names none.
const known_option* find_option(const char* argument, const char*& inline_value) {
    for (const known_option& known : options) {
        const std::size_t length = std::strlen(known.name);
        if (std::strncmp(argument, known.name, length) != 0) continue;
        if (argument[length] == 0) {
            inline_value = nullptr;
            return &known;
        }
        if (argument[length] == '=') {
            inline_value = argument + length + 1;
            return &known;
        }
    }
    return nullptr;
}

bool looks_like_option(const char* argument) { return std::strncmp(argument, "--", 2) == 0; }

// Sets the option in `given`; false when it was set already.
bool set_option(option which, const char* value, arguments& given, bool (&seen)[std::size(options)]) {
    const auto index = static_cast<std::size_t>(which);
    if (seen[index]) return false;
    seen[index] = true;
    switch (which) {
    case option::password_file:
        given.password_file = value;
        break;
    case option::confirm:
        given.confirm = true;
        break;
    case option::quiet:
        given.quiet = true;
        break;
    case option::no_clobber:
        given.no_clobber = true;
        break;
    }
    return true;
}

bool stands_alone(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0;
}

// One of the options the program takes, alone or as "name=value".
bool names_taken_option(const char* argument, const option_set& taken) {
    const char* value = nullptr;
    const known_option* known = find_option(argument, value);
    return known != nullptr && is_taken(known->which, taken);
}

constexpr command_line wrong{request::usage, {nullptr, nullptr}, {}};

command_line refused(command_fault fault, const char* named) {
    return {request::usage, {nullptr, nullptr}, {fault, named}};
}

// Why `count` names are not the two files. Before any "--", a name that is an option
// was meant as one.
command_status names_fault(int count, const char* const* names, bool after_double_dash, const option_set& taken) {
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
command_status doubtful_names(const char* const* names, const option_set& taken) {
    for (int n = 0; n < 2; ++n) {
        if (stands_alone(names[n])) return {command_fault::stands_alone, names[n]};
        if (names_taken_option(names[n], taken)) return {command_fault::option_as_name, names[n]};
    }
    return {};
}

command_line read_options(int argc, const char* const* argv, const option_set& taken) {
    arguments given{nullptr, nullptr};
    bool seen[std::size(options)] = {};
    int next = 1;
    while (next < argc && std::strcmp(argv[next], "--") != 0 && looks_like_option(argv[next])) {
        const char* argument = argv[next];
        if (stands_alone(argument)) return refused(command_fault::stands_alone, argument);
        const char* value = nullptr;
        const known_option* known = find_option(argument, value);
        if (known == nullptr) return refused(command_fault::unknown_option, argument);
        if (!is_taken(known->which, taken)) return refused(command_fault::option_not_taken, known->name);
        if (known->takes_value && value == nullptr) {
            if (next + 1 >= argc) return refused(command_fault::missing_value, known->name);
            value = argv[++next];
        } else if (!known->takes_value && value != nullptr) {
            return refused(command_fault::unexpected_value, known->name);
        }
        if (!set_option(known->which, value, given, seen)) return refused(command_fault::repeated_option, known->name);
        ++next;
    }
    const bool after_double_dash = next < argc && std::strcmp(argv[next], "--") == 0;
    if (after_double_dash) ++next;
    if (argc - next != 2) {
        return {request::usage, {nullptr, nullptr}, names_fault(argc - next, argv + next, after_double_dash, taken)};
    }
    given.src = argv[next];
    given.dst = argv[next + 1];
    return {request::run, given, {}};
}

}  // namespace

command_line read_command_line(int argc, const char* const* argv, const option_set& taken) {
    if (argc == 3) return {request::run, {argv[1], argv[2]}, doubtful_names(argv + 1, taken)};
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return {request::help, {nullptr, nullptr}, {}};
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return {request::version, {nullptr, nullptr}, {}};
    if (argc >= 4) return read_options(argc, argv, taken);
    return wrong;
}

}  // namespace run
