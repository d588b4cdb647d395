#include "run/run.h"

#include <cstdio>
#include <new>

#include "build/version.h"
#include "cipher/layout.h"
#include "platform/process.h"
#include "run/dialog_console.h"
#include "run/files.h"
#include "run/report.h"

namespace run {

namespace {

int run_on_files(program& p, const arguments& given) {
    // Before anything else: a password file that cannot be read refuses the run with
    // src and dst untouched.
    password_source passwords(given.password_file);
    if (!passwords.opened()) return status_refused;
    files run_files(given, p.dst_access(), passwords.identity());
    if (!run_files.opened()) return status_refused;
    const std::optional<block_plan> plan = p.settle(given, run_files.input());
    if (!plan) return run_files.refuse();
    // What the run needs is had before the password, so that it cannot fail for memory after.
    batch_pipeline pipeline(cipher::cells_per_block(plan->wide, plan->high), plan->expected_records,
                            platform::processor_count());
    cipher::key_tables tables(pipeline.plan());

    loop_result result{};
    {
        run_key key;
        if (!key.enter(plan->wide, passwords.console(), given.confirm)) return run_files.refuse();
        const cipher::block_cipher page_cipher(key.code(), plan->wide, plan->high, tables);
        result = p.loop(run_files.output(), page_cipher, pipeline);
    }
    return run_files.finish(result);
}

}  // namespace

int run_program(int argc, char** argv, program& p) {
    platform::prepare_process();
    p.start();
    const command_line command = read_command_line(argc, argv, p.options());
    switch (command.asked) {
    case request::help:
        return answer_help(p.words().usage, p.words().help);
    case request::version:
        p.show_version(build::program_version);
        return finish_standard_output();
    case request::usage:
        std::fputs(p.words().usage, stdout);
        return status_refused;
    case request::run:
        break;
    }
    // Nothing throws once the key exists; before, the C++ library might.
    try {
        return run_on_files(p, command.given);
    } catch (const std::bad_alloc&) {
        report_out_of_memory();
        return status_refused;
    }
}

}  // namespace run
