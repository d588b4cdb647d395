// duradu src dst: encrypts src into dst under a typed password.
#include <cstdio>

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

// An end of input at the prompt leaves no file that passes for an encrypted one.
int give_up_without_key(common::files& f, const char* dst) {
    int error = 0;
    platform::truncate_to_empty(f.out, error);
    return common::close_files(f, dst, common::status_refused, false);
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

}  // namespace

int main(int argc, char** argv) {
    platform::ensure_standard_streams();
    duradu::filler_source fillers = duradu::seeded_fillers(duradu::filler_seed(platform::local_time_of_day()));
    if (argc != 3) return usage();
    const char* src = argv[1];
    const char* dst = argv[2];

    common::files f;
    if (!common::open_files(src, dst, f)) return common::status_refused;
    std::int64_t fsize = 0;
    if (!look_up_size(src, fsize)) return common::status_refused;
    const duradu::geometry g = choose_and_show_geometry(fsize);

    platform::file_input in(f.in);
    platform::file_output out(f.out);
    const bool header_written = duradu::write_header(out, g.wide, g.high);

    cipher::line code;
    if (cipher::getcode(code, g.wide, cipher::standard_console()).status != cipher::key_status::accepted)
        return give_up_without_key(f, dst);

    duradu::loop_result result{duradu::loop_end::write_failed, out.error(), 0};
    if (header_written) {
        const cipher::block_cipher blocks(code, g.wide, g.high);
        result = duradu::encrypt_file(in, out, blocks, fillers, show_progress);
    }
    cipher::wipecode(code);
    const int status = report_loop_end(result, src, dst);
    return common::close_files(f, dst, status, result.end == duradu::loop_end::write_failed);
}
