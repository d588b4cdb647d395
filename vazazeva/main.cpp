// vazazeva src dst: restores into dst the file that duradu encrypted into src.
#include <cstdio>
#include <new>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"
#include "format/format.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/batch_pipeline.h"
#include "run/command_line.h"
#include "run/dialog_console.h"
#include "run/files.h"
#include "vazazeva/decryptor.h"
#include "vazazeva/messages.h"

namespace {

void show_usage() { std::fputs(vazazeva::messages::usage, stdout); }

int show_version() {
    std::printf(vazazeva::messages::version, run::program_version(), static_cast<long long>(format::version_written));
    return run::finish_standard_output();
}

// Refuses, with its message, a header the block loop cannot work with.
bool accept_header(const format::header& h, const char* src, int error) {
    switch (h.status) {
    case format::header_status::accepted:
        return true;
    case format::header_status::read_failed:
        run::report_file_error(src, error);
        return false;
    case format::header_status::other_version:
        std::printf(vazazeva::messages::own_format_version, static_cast<int>(format::version_written));
        std::printf(vazazeva::messages::file_version, static_cast<long long>(h.version));
        return false;
    case format::header_status::incomplete:
        std::fputs(vazazeva::messages::incomplete_header, stdout);
        return false;
    case format::header_status::bad_geometry:
        std::printf(vazazeva::messages::bad_geometry, static_cast<long long>(h.wide), static_cast<long long>(h.high));
        return false;
    }
    return false;
}

// Sets only how many threads are worth starting; a size that cannot be learnt (a pipe,
// say) leaves it to the processors.
std::uint64_t expected_records(const char* src, std::int16_t wide, std::int16_t high) {
    std::int64_t size = 0;
    int error = 0;
    if (!platform::file_size(src, size, error)) return 0;
    return format::most_records(size, cipher::cells_per_block(wide, high));
}

int decrypt(const char* src, const char* dst) {
    // The plain text is its owner's alone, as an encrypted secret is.
    run::run_files run(src, dst, platform::output_access::owner_only);
    if (!run.opened()) return run::status_refused;
    format::byte_reader reader(run.input());
    const format::header h = format::read_header(reader);
    if (!accept_header(h, src, reader.error())) return run.refuse();
    const auto wide = static_cast<std::int16_t>(h.wide);
    const auto high = static_cast<std::int16_t>(h.high);
    // What the run needs is had before the password, so that it cannot fail for memory after.
    run::batch_pipeline pipeline(cipher::cells_per_block(wide, high), expected_records(src, wide, high),
                                platform::processor_count());
    cipher::key_tables tables(pipeline.plan());

    run::loop_result result{};
    {
        run::run_key key;
        if (!key.enter(wide)) return run.refuse();
        const cipher::block_cipher page_cipher(key.code(), wide, high, tables);
        result = vazazeva::decrypt_file(reader, h, run.output(), page_cipher, pipeline);
    }
    return run.finish(result);
}

}  // namespace

int main(int argc, char** argv) {
    platform::prepare_process();
    const run::command_line command = run::read_command_line(argc, argv);
    switch (command.asked) {
    case run::request::help:
        return run::answer_help(vazazeva::messages::usage, vazazeva::messages::help);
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
        return decrypt(command.src, command.dst);
    } catch (const std::bad_alloc&) {
        run::report_out_of_memory();
        return run::status_refused;
    }
}
