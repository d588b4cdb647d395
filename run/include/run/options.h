// A program's options, each one entry of its description: its name, what follows it,
// its lines in --help, and what it sets. The command line, --help and the completion
// (which reads --help) follow from the entries; the run knows no option by name, only
// the settings that options give its own order.
#pragma once

#include <cstddef>
#include <span>

#include "platform/files.h"

namespace run {

// What an option takes: nothing, or a value (the next argument, or behind "=") of this
// kind. --help shows the kind as the value's placeholder (FILE, DIR), which is what the
// completion reads to complete the value.
enum class option_value { none, file, directory };

// The names that follow the options: src and dst; or, for an option that takes them
// so, one name or more. The run's order is for src and dst: an option that wants other
// names brings the order that runs them.
enum class names_wanted { src_and_dst, one_or_more };

// What the run's own order takes from the options. As they are here, the run is as it
// is without any option.
struct settings {
    // The password lines are read from this file; null: standard input.
    const char* password_file = nullptr;
    // The console shows only what matters (see dialog_console.h), and no progress lines.
    bool quiet = false;
    // Whether dst may be a name that exists already.
    platform::output_creation dst_creation = platform::output_creation::or_existing;
    // The password is asked for twice, and the run refused unless both lines agree.
    bool password_confirmed = false;
    // Each name is a src, its dst the name's last component in this directory; null:
    // the names are src and dst.
    const char* target_directory = nullptr;
};

// One option of a program whose own steps take `Own` from the options.
template <class Own>
struct option {
    const char* name;  // as typed: "--quiet"
    option_value value = option_value::none;
    // --help's text for it, beside the name and the placeholder; a further line after
    // each "\n", shown under the first.
    const char* help;
    // Sets what the option means: the run's settings, or the program's own arguments.
    // `value` is its value, null for an option that takes none.
    void (*sets)(settings& run, Own& own, const char* value);
    names_wanted names = names_wanted::src_and_dst;
};

// What the command line and --help read of an option, whatever the program.
struct option_form {
    const char* name;
    option_value value;
    const char* help;
    names_wanted names;
};

// A program's options as the run reads them: its entries, bound to the program's own
// arguments that they set, and the names of options that the other program takes and
// this one does not, which a command line is told are not this program's (rather than
// unknown).
class option_table {
public:
    // No options.
    option_table() = default;
    template <class Own, std::size_t count>
    option_table(const option<Own> (&entries)[count], Own& own, std::span<const char* const> not_taken = {})
        : entries_(entries), size_(count), own_(&own), not_taken_(not_taken), form_(&form_of<Own>),
          set_(&set_of<Own>) {
        static_assert(count <= most_options, "the command line keeps one bit per option");
    }

    // As many as a command line can tell apart.
    static constexpr std::size_t most_options = 64;

    std::size_t size() const { return size_; }
    option_form operator[](std::size_t n) const { return form_(entries_, n); }
    // What option n sets, with its value (null for none).
    void set(std::size_t n, settings& run, const char* value) const { set_(entries_, n, own_, run, value); }
    std::span<const char* const> not_taken() const { return not_taken_; }

private:
    template <class Own>
    static option_form form_of(const void* entries, std::size_t n) {
        const option<Own>& entry = static_cast<const option<Own>*>(entries)[n];
        return {entry.name, entry.value, entry.help, entry.names};
    }
    template <class Own>
    static void set_of(const void* entries, std::size_t n, void* own, settings& run, const char* value) {
        static_cast<const option<Own>*>(entries)[n].sets(run, *static_cast<Own*>(own), value);
    }

    const void* entries_ = nullptr;
    std::size_t size_ = 0;
    void* own_ = nullptr;
    std::span<const char* const> not_taken_;
    option_form (*form_)(const void* entries, std::size_t n) = nullptr;
    void (*set_)(const void* entries, std::size_t n, void* own, settings& run, const char* value) = nullptr;
};

// The entries of the options both programs take, written once; each program lists
// those it takes among its own. keep_time sets the program's own `keep_time`, which its
// step after the loop reads (keep_src_times).
namespace shared_options {

template <class Own>
inline constexpr option<Own> password_file{
    .name = "--password-file",
    .value = option_value::file,
    .help = "the password from FILE instead of standard input",
    .sets = [](settings& run, Own&, const char* file) { run.password_file = file; }};

template <class Own>
inline constexpr option<Own> quiet{
    .name = "--quiet",
    .help = "only the checksum, warnings and errors, and the prompts\n"
            "when the password is typed at a terminal",
    .sets = [](settings& run, Own&, const char*) { run.quiet = true; }};

template <class Own>
inline constexpr option<Own> no_clobber{
    .name = "--no-clobber",
    .help = "a dst that exists is refused, left as it is",
    .sets = [](settings& run, Own&, const char*) { run.dst_creation = platform::output_creation::new_only; }};

template <class Own>
inline constexpr option<Own> keep_time{
    .name = "--keep-time",
    .help = "dst gets the modification and access times src had",
    .sets = [](settings&, Own& own, const char*) { own.keep_time = true; }};

template <class Own>
inline constexpr option<Own> target_directory{
    .name = "--target-directory",
    .value = option_value::directory,
    .help = "names FILE... in place of src dst, each written to DIR\n"
            "under its last name, all under one password",
    .sets = [](settings& run, Own&, const char* directory) { run.target_directory = directory; },
    .names = names_wanted::one_or_more};

}  // namespace shared_options

}  // namespace run
