// duradu src dst: encrypts src into dst under a typed password.
#include <cstdio>
#include <new>

#include "cipher/block_cipher.h"
#include "cipher/keyentry.h"
#include "common/files.h"
#include "duradu/encryptor.h"
#include "duradu/geometry.h"
#include "duradu/messages.h"
#include "platform/os.h"
#include "platform/streams.h"

namespace {

int usage() {
    std::fputs(duradu::messages::usage, stdout);
    return common::status_refused;
}

bool look_up_size(const char* src, std::int64_t& fsize) {
    int error = 0;
    if (!platform::file_size(src, fsize, error)) {
        common::report_reason(error);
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

void show_progress(std::int64_t block_number) {
    std::printf(duradu::messages::finished_block, static_cast<long long>(block_number));
}

int report_loop_end(const duradu::loop_result& result, const char* src, const char* dst) {
    switch (result.end) {
    case duradu::loop_end::input_used_up:
        return 0;
    case duradu::loop_end::read_failed:
        return common::report_read_failure(src, result.error);
    case duradu::loop_end::write_failed:
        return common::report_write_failure(dst, result.error);
    }
    return common::status_refused;
}

int encrypt(const char* src, const char* dst, duradu::filler_source& fillers) {
    common::files f;
    switch (common::open_files(src, dst, f)) {
    case common::open_outcome::opened:
        break;
    case common::open_outcome::refused:
        return common::status_refused;
    case common::open_outcome::out_of_memory:
        return common::report_out_of_memory();
    }
    std::int64_t fsize = 0;
    if (!look_up_size(src, fsize)) return common::close_files(f, dst, common::status_refused, false);
    const duradu::geometry g = choose_and_show_geometry(fsize);

    cipher::line code;
    if (cipher::getcode(code, g.wide, cipher::standard_console()).status != cipher::key_status::accepted)
        return common::close_files(f, dst, common::status_refused, false);

    platform::file_input in(f.in);
    platform::file_output out(f.out);
    duradu::loop_result result{};
    {
        const cipher::block_cipher blocks(code, g.wide, g.high);
        result = duradu::encrypt_file(in, out, blocks, fillers, show_progress);
    }
    cipher::wipecode(code);
    const int status = report_loop_end(result, src, dst);
    return common::close_files(f, dst, status, result.end == duradu::loop_end::write_failed);
}

}  // namespace

int main(int argc, char** argv) {
    platform::prepare_process();
    duradu::filler_engine engine(duradu::filler_seed(platform::local_time_of_day()));
    duradu::filler_source fillers = duradu::fillers_from(engine);
    if (argc != 3) return usage();
    // Nothing throws once the key exists; before, the C++ library might.
    try {
        return encrypt(argv[1], argv[2], fillers);
    } catch (const std::bad_alloc&) {
        return common::report_out_of_memory();
    }
}
