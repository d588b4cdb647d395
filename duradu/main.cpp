// duradu src dst: encrypts src into dst under a typed password.
#include <cstdio>
#include <new>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"
#include "duradu/encryptor.h"
#include "duradu/geometry.h"
#include "duradu/messages.h"
#include "format/format.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/batch_pipeline.h"
#include "run/command_line.h"
#include "run/dialog_console.h"
#include "run/files.h"

namespace {

void show_usage() { std::fputs(duradu::messages::usage, stdout); }

int show_version() {
    std::printf(duradu::messages::version, run::program_version(), static_cast<long long>(format::version_written));
    return run::finish_standard_output();
}

bool look_up_size(const char* src, std::int64_t& fsize) {
    int error = 0;
    if (!platform::file_size(src, fsize, error)) {
        run::report_reason(error);
        return false;
    }
    std::printf(duradu::messages::input_size, static_cast<long long>(fsize));
    return true;
}

duradu::geometry choose_and_show_geometry(std::int64_t fsize) {
    const duradu::geometry g = duradu::choose_geometry(fsize);
    std::printf(duradu::messages::width_and_height, g.wide, g.high);
    std::printf(duradu::messages::last_block, static_cast<long long>(g.last_block));
    return g;
}

int encrypt(const char* src, const char* dst, duradu::filler_source fillers) {
    // The encrypted file is the one users share.
    run::run_files run(src, dst, platform::output_access::shared);
    if (!run.opened()) return run::status_refused;
    std::int64_t fsize = 0;
    if (!look_up_size(src, fsize)) return run.refuse();
    const duradu::geometry g = choose_and_show_geometry(fsize);
    const std::size_t cell_count = cipher::cells_per_block(g.wide, g.high);
    // What the run needs is had before the password, so that it cannot fail for memory after.
    run::batch_pipeline pipeline(cell_count, static_cast<std::uint64_t>(format::records_for(fsize, cell_count)),
                                platform::processor_count());
    cipher::key_tables tables(pipeline.plan());

    run::loop_result result{};
    {
        run::run_key key;
        if (!key.enter(g.wide)) return run.refuse();
        const cipher::block_cipher page_cipher(key.code(), g.wide, g.high, tables);
        result = duradu::encrypt_file(run.input(), run.output(), page_cipher, fillers, pipeline);
    }
    return run.finish(result);
}

}  // namespace

int main(int argc, char** argv) {
    platform::prepare_process();
    duradu::filler_engine fillers(duradu::filler_seed(platform::local_time_of_day()));
    const run::command_line command = run::read_command_line(argc, argv);
    switch (command.asked) {
    case run::request::help:
        return run::answer_help(duradu::messages::usage, duradu::messages::help);
    case run::request::version:
        return show_version();
    case run::request::usage:
        show_usage();
        return run::status_refused;
    case run::request::run:
        break;
    }
    // Nothing throws once the key exists; before, the C++ library might.
    try {
        return encrypt(command.src, command.dst, fillers);
    } catch (const std::bad_alloc&) {
        run::report_out_of_memory();
        return run::status_refused;
    }
}
