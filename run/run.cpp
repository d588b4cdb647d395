#include "run/run.h"

#include <cstdio>
#include <new>

#include "build/version.h"
#include "cipher/layout.h"
#include "platform/process.h"
#include "run/files.h"
#include "run/report.h"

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
void explain_doubtful_name(const char* name, const command_status& status) {
    if (status.fault == command_fault::stands_alone) {
        std::fprintf(stderr, messages::stands_alone, name, status.named);
    } else if (status.fault == command_fault::option_as_name) {
        std::fprintf(stderr, messages::option_as_name, name, status.named);
    }
}

int run_on_files(program& p, const command_line& command) {
    const arguments& given = command.given;
    // Before anything else: a password file that cannot be read refuses the run with
    // src and dst untouched.
    password_source passwords(given.run.password_file, given.run.quiet);
    if (!passwords.opened()) return status_refused;
    files src_and_dst(given, p.dst_access(), passwords.identity());
    if (!src_and_dst.opened()) {
        if (!src_and_dst.src_opened()) explain_doubtful_name(p.words().name, command.status);
        return status_refused;
    }
    const std::optional<block_plan> plan = p.settle(given, src_and_dst.input());
    if (!plan) return src_and_dst.refuse();
    // What the run needs is had before the password, so that it cannot fail for memory after.
    batch_pipeline pipeline(cipher::cells_per_block(plan->wide, plan->high), plan->expected_records,
                            platform::processor_count());
    cipher::key_tables tables(pipeline.plan());

    loop_result result{};
    {
        run_key key;
        if (!key.enter(plan->wide, passwords.console(), given.run.password_confirmed)) return src_and_dst.refuse();
        const cipher::block_cipher page_cipher(key.code(), plan->wide, plan->high, tables);
        result = p.loop(src_and_dst.output(), page_cipher, pipeline);
    }
    auto after_loop = [&p, &given](const opened_src& src, platform::output_file& dst) {
        return p.after_loop(given, src, dst);
    };
    return src_and_dst.finish(result, after_loop);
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
