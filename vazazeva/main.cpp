// vazazeva src dst: restores into dst the file that duradu encrypted into src.
#include <cstdio>
#include <new>

#include "cipher/block_cipher.h"
#include "cipher/keyentry.h"
#include "common/files.h"
#include "platform/os.h"
#include "platform/streams.h"
#include "vazazeva/decryptor.h"
#include "vazazeva/messages.h"
#include "vazazeva/reader.h"

namespace {

int usage() {
    std::fputs(vazazeva::messages::usage, stdout);
    return common::status_refused;
}

// Refuses, with its message, a header the block loop cannot work with.
bool accept_header(const vazazeva::header& h, const char* src, int error) {
    switch (h.status) {
    case vazazeva::header_status::accepted:
        return true;
    case vazazeva::header_status::read_failed:
        common::report_file_error(src, error);
        return false;
    case vazazeva::header_status::other_version:
        std::printf(vazazeva::messages::program_version, static_cast<int>(vazazeva::format_version));
        std::printf(vazazeva::messages::file_version, static_cast<long long>(h.version));
        return false;
    case vazazeva::header_status::incomplete:
        std::fputs(vazazeva::messages::incomplete_header, stdout);
        return false;
    case vazazeva::header_status::bad_geometry:
        std::printf(vazazeva::messages::bad_geometry, static_cast<long long>(h.wide), static_cast<long long>(h.high));
        return false;
    }
    return false;
}

void show_progress(std::int64_t block_number) {
    std::printf(vazazeva::messages::finished_block, static_cast<long long>(block_number));
}

int report_loop_end(const vazazeva::loop_result& result, const char* src, const char* dst) {
    switch (result.end) {
    case vazazeva::loop_end::input_used_up:
        return 0;
    case vazazeva::loop_end::end_of_file_mark:
        std::fputs(vazazeva::messages::unexpected_end, stdout);
        return 0;
    case vazazeva::loop_end::cut_short:
        std::fputs(vazazeva::messages::unexpected_end, stdout);
        return common::status_refused;
    case vazazeva::loop_end::read_failed:
        return common::report_read_failure(src, result.error);
    case vazazeva::loop_end::write_failed:
        return common::report_write_failure(dst, result.error);
    }
    return common::status_refused;
}

int decrypt(const char* src, const char* dst) {
    common::files f;
    switch (common::open_files(src, dst, f)) {
    case common::open_outcome::opened:
        break;
    case common::open_outcome::refused:
        return common::status_refused;
    case common::open_outcome::out_of_memory:
        return common::report_out_of_memory();
    }
    platform::file_input in(f.in);
    platform::file_output out(f.out);
    vazazeva::record_reader reader(in);
    const vazazeva::header h = vazazeva::read_header(reader);
    if (!accept_header(h, src, reader.error())) return common::close_files(f, dst, common::status_refused, false);
    const auto wide = static_cast<std::int16_t>(h.wide);
    const auto high = static_cast<std::int16_t>(h.high);

    cipher::line code;
    if (cipher::getcode(code, wide, cipher::standard_console()).status != cipher::key_status::accepted)
        return common::close_files(f, dst, common::status_refused, false);

    vazazeva::loop_result result{};
    {
        const cipher::block_cipher blocks(code, wide, high);
        result = vazazeva::decrypt_file(reader, out, blocks, show_progress);
    }
    cipher::wipecode(code);
    const int status = report_loop_end(result, src, dst);
    return common::close_files(f, dst, status, result.end == vazazeva::loop_end::write_failed);
}

}  // namespace

int main(int argc, char** argv) {
    platform::prepare_process();
    if (argc != 3) return usage();
    // Nothing throws once the key exists; before, the C++ library might.
    try {
        return decrypt(argv[1], argv[2]);
    } catch (const std::bad_alloc&) {
        return common::report_out_of_memory();
    }
}
