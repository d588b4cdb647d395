#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build/version.h"
#include "cipher/keyentry_messages.h"
#include "cipher/layout.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/files.h"
#include "run/report.h"
#include "run/target_names.h"

#include "dialog_console.h"
#include "messages.h"
#include "run_key.h"

namespace run {

namespace {

// Why a command line was wrong, on standard error after the usage; and where to look.
void explain_wrong_command_line(const char* name, const command_status& status) {
    // The usage first, also where both streams go to one pipe.
    std::fflush(stdout);
    const char* named = status.named;
    switch (status.fault) {
    case command_fault::none:
    case command_fault::option_as_name:
    case command_fault::names_option_as_name:
        return;
    case command_fault::unknown_option:
        std::fprintf(stderr, messages::unknown_option, name, named);
        break;
    case command_fault::option_not_taken:
        std::fprintf(stderr, messages::option_not_taken, name, named, name);
        break;
    case command_fault::repeated_option:
        std::fprintf(stderr, messages::repeated_option, name, named);
        break;
    case command_fault::missing_value:
        std::fprintf(stderr, messages::missing_value, name, named);
        break;
    case command_fault::unexpected_value:
        std::fprintf(stderr, messages::unexpected_value, name, named);
        break;
    case command_fault::stands_alone:
        std::fprintf(stderr, messages::stands_alone, name, named);
        break;
    case command_fault::option_after_names:
        std::fprintf(stderr, messages::option_after_names, name, named);
        break;
    case command_fault::extra_name:
        std::fprintf(stderr, messages::extra_name, name, named);
        break;
    case command_fault::missing_dst:
        std::fprintf(stderr, messages::missing_dst, name, named);
        break;
    case command_fault::missing_names:
        std::fprintf(stderr, messages::missing_names, name);
        break;
    }
    std::fprintf(stderr, messages::try_help, name);
}

// A src that cannot be opened, of a run of two names one of which was perhaps meant as
// an option: after the reason, what the command line took it for.
void explain_doubtful_name(const char* name, const arguments& given, const command_status& status) {
    if (status.fault == command_fault::names_option_as_name) {
        const std::string_view option = status.named;
        const std::size_t equals = option.find('=');
        std::fprintf(stderr, messages::names_option_as_name, name, status.named, static_cast<int>(equals),
                     status.named, status.named + equals + 1, given.dst);
    } else if (status.fault == command_fault::stands_alone) {
        std::fprintf(stderr, messages::stands_alone, name, status.named);
    } else if (status.fault == command_fault::option_as_name) {
        std::fprintf(stderr, messages::option_as_name, name, status.named);
    }
}

// Where a file's run takes its key from, once the file's geometry is known.
class key_source {
public:
    // The key for a file this wide; null when there is none, the dialog having said why.
    virtual const cipher::line* key_for(std::int16_t wide) = 0;
    // The file's loop has ended: a key of its own is wiped.
    virtual void loop_ended() = 0;

protected:
    ~key_source() = default;
};

// The key of a run of one file: typed for its width once the file is settled.
class key_for_one final : public key_source {
public:
    key_for_one(cipher::console& con, bool confirmed) : console_(con), confirmed_(confirmed) {}
    const cipher::line* key_for(std::int16_t wide) override {
        key_.emplace();
        return key_->enter(wide, console_, confirmed_) ? &key_->code() : nullptr;
    }
    void loop_ended() override { key_.reset(); }

private:
    cipher::console& console_;
    bool confirmed_;
    std::optional<run_key> key_;
};

// The key of a run of many files, typed once before them for the widest line, which
// ignores no tail; each file narrower than the password says it ignores the tail.
class key_for_many final : public key_source {
public:
    key_for_many(const run_key& key, cipher::console& con) : key_(key), console_(con) {}
    const cipher::line* key_for(std::int16_t wide) override {
        if (key_.length() > wide) say_held_line();
        if (key_.length() > wide) console_.write(cipher::text_role::tail_warning, cipher::messages::tail_warning);
        return &key_.code();
    }
    void loop_ended() override {}

private:
    const run_key& key_;
    cipher::console& console_;
};

// The memory of a run of many files, had before the key entry for the largest geometry,
// so that no file can fail for it after; each file cuts its batches within it. Made
// after the run's key and gone before it: its cipher refers to the key.
struct run_room {
    std::unique_ptr<std::uint8_t[]> stream = std::make_unique_for_overwrite<std::uint8_t[]>(stream_buffer_bytes);
    batch_pipeline pipeline{any_geometry, platform::processor_count()};
    cipher::key_tables tables{
        cipher::batch_plan{cipher::best_path(), batch_pipeline::most_blocks_for(cipher::best_path())}};
    // The cipher of the file before, kept while the files' geometry and batches stay the
    // same: the key is the run's, so its tables stay what they were. (Made for batches
    // page by page, it would take across pages ones page by page too: right, but slow.)
    std::optional<cipher::block_cipher> cipher;
    const cipher::line* cipher_key = nullptr;
    std::optional<cipher::batch_plan> cipher_plan;

    // The cipher of a file of this geometry, once the pipeline is cut for it: the one kept,
    // or made anew on tables cut for the pipeline's batches.
    const cipher::block_cipher& cipher_for(const cipher::line& key, std::int16_t wide, std::int16_t high) {
        const cipher::batch_plan plan = pipeline.plan();
        if (cipher && cipher_key == &key && cipher->wide() == wide && cipher->high() == high &&
            cipher_plan->path == plan.path && cipher_plan->most_pages == plan.most_pages)
            return *cipher;
        cipher.reset();
        tables.cut_for(plan);
        cipher_key = &key;
        cipher_plan = plan;
        return cipher.emplace(key, wide, high, tables);
    }
};

// One file's run, src to dst, once the password file is open: the same for a run of
// one file and each file of many. `doubt`: what the command line doubted of the names
// of a run of two, said when src cannot be opened; null for none. `room`: the run's
// memory, or null for a run of one file, which has its own once its geometry is known.
int run_on_file(program& p, const arguments& given, password_source& passwords, key_source& keys,
                const command_status* doubt, standard_output_dst on_standard_output, run_room* room) {
    files src_and_dst(given, p.dst_access(), passwords.identity(), on_standard_output,
                      room == nullptr ? std::span<std::uint8_t>{}
                                      : std::span<std::uint8_t>{room->stream.get(), stream_buffer_bytes});
    if (!src_and_dst.opened()) {
        if (!src_and_dst.src_opened() && doubt != nullptr) explain_doubtful_name(p.words().name, given, *doubt);
        return status_refused;
    }
    const std::optional<block_plan> plan = p.settle(given, src_and_dst.input());
    if (!plan) return src_and_dst.refuse();
    const std::size_t cell_count = cipher::cells_per_block(plan->wide, plan->high);
    // What the file needs is had before its key, so that it cannot fail for memory after.
    std::optional<batch_pipeline> own_pipeline;
    std::optional<cipher::key_tables> own_tables;
    if (room == nullptr) {
        own_pipeline.emplace(cell_count, plan->expected_records, platform::processor_count());
        own_tables.emplace(own_pipeline->plan());
    } else {
        room->pipeline.cut_for(cell_count, plan->expected_records);
    }
    batch_pipeline& pipeline = room == nullptr ? *own_pipeline : room->pipeline;

    loop_result result{};
    {
        const cipher::line* code = keys.key_for(plan->wide);
        if (code == nullptr) {
            keys.loop_ended();
            return src_and_dst.refuse();
        }
        std::optional<cipher::block_cipher> own_cipher;
        const cipher::block_cipher& page_cipher =
            room == nullptr ? own_cipher.emplace(*code, plan->wide, plan->high, *own_tables)
                            : room->cipher_for(*code, plan->wide, plan->high);
        result = p.loop(src_and_dst.output(), page_cipher, pipeline);
    }
    keys.loop_ended();
    auto after_loop = [&p, &given](const opened_src& src, platform::output_file& dst) {
        return p.after_loop(given, src, dst);
    };
    return src_and_dst.finish(result, after_loop);
}

// The dsts of a run of many files, one for each name, in the target directory; empty,
// each fault said, when the run is refused: a directory that is none, a name with no
// last component, two names that would write one dst, a dst that is one of the srcs or
// the password file, or exists under --no-clobber.
std::vector<std::string> target_dsts(const arguments& given, const platform::file_identity* password_file) {
    const char* directory = given.run.target_directory;
    int error = 0;
    if (!platform::is_directory_name(directory, error)) {
        report_file_error(directory, error);
        return {};
    }
    const std::span<const char* const> names = given.names;
    bool refused = false;
    std::vector<std::string_view> last(names.size());
    for (std::size_t n = 0; n < names.size(); ++n) {
        last[n] = last_component(names[n], windows_names);
        if (last[n].empty()) {
            std::printf(messages::no_last_name, names[n]);
            refused = true;
        }
    }
    if (refused) return {};
    const std::string_view in = directory;
    const bool separated = !in.empty() && (in.back() == '/' || (windows_names && in.back() == '\\'));
    std::vector<std::string> dsts(names.size());
    for (std::size_t n = 0; n < names.size(); ++n) {
        dsts[n].reserve(in.size() + 1 + last[n].size());
        dsts[n].append(in);
        if (!separated) dsts[n].push_back('/');
        dsts[n].append(last[n]);
    }
    // Equal names fall next to each other once sorted.
    // A dst named twice is said once: the second name is not looked at again.
    std::vector<bool> named_before(names.size(), false);
    std::vector<std::size_t> by_name(names.size());
    for (std::size_t n = 0; n < by_name.size(); ++n) by_name[n] = n;
    std::stable_sort(by_name.begin(), by_name.end(), [&last](std::size_t a, std::size_t b) {
        return name_before(last[a], last[b], windows_names);
    });
    for (std::size_t n = 1; n < by_name.size(); ++n) {
        const std::size_t first = by_name[n - 1];
        const std::size_t second = by_name[n];
        if (same_name(last[first], last[second], windows_names)) {
            std::printf(messages::same_dst, names[std::min(first, second)], names[std::max(first, second)],
                        dsts[std::min(first, second)].c_str());
            named_before[std::max(first, second)] = true;
            refused = true;
        }
    }
    // The srcs by identity, each dst that exists looked up among them.
    struct identified {
        platform::file_identity identity;
        std::size_t index;
    };
    auto identity_before = [](const identified& a, const identified& b) {
        return a.identity.device != b.identity.device ? a.identity.device < b.identity.device
                                                      : a.identity.inode < b.identity.inode;
    };
    std::vector<identified> srcs;
    for (std::size_t n = 0; n < names.size(); ++n) {
        const platform::name_found found = platform::find_name(names[n]);
        if (found.identified) srcs.push_back({found.identity, n});
    }
    std::sort(srcs.begin(), srcs.end(), identity_before);
    std::vector<identified> existing;
    for (std::size_t n = 0; n < dsts.size(); ++n) {
        if (named_before[n]) continue;
        const platform::name_found found = platform::find_name(dsts[n].c_str());
        if (found.exists && given.run.dst_creation == platform::output_creation::new_only) {
            report_file_error(dsts[n].c_str(), EEXIST);
            refused = true;
        }
        if (!found.identified) continue;
        const identified dst{found.identity, n};
        const auto [from, to] = std::equal_range(srcs.begin(), srcs.end(), dst, identity_before);
        for (auto src = from; src != to; ++src) {
            std::printf(messages::same_file, names[src->index], dsts[n].c_str());
            refused = true;
        }
        if (password_file != nullptr && *password_file == found.identity) {
            std::printf(messages::same_as_password_file, given.run.password_file, dsts[n].c_str());
            refused = true;
        }
        existing.push_back(dst);
    }
    // Two names for one file, that the names did not show (a link, a case the file
    // system does not tell apart).
    std::stable_sort(existing.begin(), existing.end(), identity_before);
    for (std::size_t n = 1; n < existing.size(); ++n) {
        const identified& first = existing[n - 1];
        const identified& second = existing[n];
        if (first.identity == second.identity && !same_name(last[first.index], last[second.index], windows_names)) {
            std::printf(messages::same_dst, names[first.index], names[second.index], dsts[first.index].c_str());
            refused = true;
        }
    }
    if (refused) return {};
    return dsts;
}

// Each name a src, written into the target directory under one password: the password
// file opened and every dst checked before the password, then each file in order, a
// failed one not stopping the rest.
int run_on_many_files(program& p, const arguments& given) {
    password_source passwords(given.run.password_file, given.run.quiet);
    if (!passwords.opened()) return status_refused;
    const std::vector<std::string> dsts = target_dsts(given, passwords.identity());
    if (dsts.empty()) return status_refused;
    run_key key;
    run_room room;
    if (!key.enter(cipher::line_size, passwords.console(), given.run.password_confirmed)) return status_refused;
    key_for_many keys(key, passwords.console());
    const std::size_t count = dsts.size();
    std::size_t failed = 0;
    int first_failure = status_succeeded;
    // One dst after another: what guards a created one against signals stays between them.
    const platform::many_outputs outputs;
    for (std::size_t n = 0; n < count; ++n) {
        arguments one = given;
        one.src = given.names[n];
        one.dst = dsts[n].c_str();
        hold_file_heading(n + 1, count, one.src, one.dst);
        // Unless quiet, a file is named whatever is said of it; before it begins, so that
        // a run a signal ends has said which file it was in.
        if (!given.run.quiet) {
            say_held_line();
            std::fflush(stdout);
        }
        int status = status_refused;
        // A file that cannot have its memory fails alone, its files closed as they unwind
        // (dst as it was found); the key stays, in the run's buffer.
        try {
            status = run_on_file(p, one, passwords, keys, nullptr, standard_output_dst::refused, &room);
        } catch (const std::bad_alloc&) {
            report_out_of_memory();
        }
        drop_held_line();
        if (status == status_succeeded) continue;
        ++failed;
        if (first_failure == status_succeeded) first_failure = status;
    }
    if (!given.run.quiet || failed != 0) std::printf(messages::files_summary, count - failed, failed);
    std::fflush(stdout);
    return first_failure;
}

int run_on_files(program& p, const command_line& command) {
    const arguments& given = command.given;
    if (given.run.target_directory != nullptr) return run_on_many_files(p, given);
    // Before anything else: a password file that cannot be read refuses the run with
    // src and dst untouched.
    password_source passwords(given.run.password_file, given.run.quiet);
    if (!passwords.opened()) return status_refused;
    key_for_one keys(passwords.console(), given.run.password_confirmed);
    return run_on_file(p, given, passwords, keys, &command.status, standard_output_dst::takes_records, nullptr);
}

}  // namespace

int run_program(int argc, char** argv, program& p) {
    platform::prepare_process();
    p.start();
    const option_table options = p.options();
    const command_line command = read_command_line(argc, argv, options);
    switch (command.asked) {
    case request::help:
        return answer_help(p.words().usage, p.words().about, options, p.words().closing);
    case request::version:
        p.show_version(build::program_version);
        return finish_standard_output();
    case request::usage:
        std::fputs(p.words().usage, stdout);
        explain_wrong_command_line(p.words().name, command.status);
        return status_refused;
    case request::run:
        break;
    }
    // Nothing throws once the key exists; before, the C++ library might.
    try {
        return run_on_files(p, command);
    } catch (const std::bad_alloc&) {
        report_out_of_memory();
        return status_refused;
    }
}

}  // namespace run
