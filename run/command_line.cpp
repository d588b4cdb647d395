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

constexpr command_line wrong{request::usage, {nullptr, nullptr}};

command_line read_options(int argc, const char* const* argv, const option_set& taken) {
    arguments given{nullptr, nullptr};
    bool seen[std::size(options)] = {};
    int next = 1;
    while (next < argc && std::strcmp(argv[next], "--") != 0 && looks_like_option(argv[next])) {
        const char* value = nullptr;
        const known_option* known = find_option(argv[next], value);
        if (known == nullptr || !is_taken(known->which, taken)) return wrong;
        if (known->takes_value && value == nullptr) {
            if (next + 1 >= argc) return wrong;
            value = argv[++next];
        } else if (!known->takes_value && value != nullptr) {
            return wrong;
        }
        if (!set_option(known->which, value, given, seen)) return wrong;
        ++next;
    }
    if (next < argc && std::strcmp(argv[next], "--") == 0) ++next;
    if (argc - next != 2) return wrong;
    given.src = argv[next];
    given.dst = argv[next + 1];
    return {request::run, given};
}

}  // namespace

command_line read_command_line(int argc, const char* const* argv, const option_set& taken) {
    if (argc == 3) return {request::run, {argv[1], argv[2]}};
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return {request::help, {nullptr, nullptr}};
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return {request::version, {nullptr, nullptr}};
    if (argc >= 4) return read_options(argc, argv, taken);
    return wrong;
}

}  // namespace run
