// vazazeva src dst: restores into dst the file that duradu encrypted into src.
#include "decryption.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "cipher/layout.h"
#include "format/format.h"
#include "platform/files.h"
#include "run/ends.h"
#include "run/files.h"
#include "run/options.h"
#include "run/report.h"
#include "run/run.h"
#include "vazazeva/decryptor.h"
#include "vazazeva/messages.h"

namespace {

// Refuses, with its message, a header the block loop cannot work with.
bool accept_header(const format::header& h, const char* src, int error) {
    switch (h.status) {
    case format::header_status::accepted:
        return true;
    case format::header_status::read_failed:
        run::report_file_error(src, error);
        return false;
    case format::header_status::other_version:
        run::say_held_line();
        std::printf(vazazeva::messages::own_format_version, static_cast<int>(format::version_written));
        std::printf(vazazeva::messages::file_version, static_cast<long long>(h.version));
        return false;
    case format::header_status::incomplete:
        run::say_held_line();
        std::fputs(vazazeva::messages::incomplete_header, stdout);
        return false;
    case format::header_status::bad_geometry:
        run::say_held_line();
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

// What vazazeva's options set for its own steps.
struct decryption_arguments {
    // dst gets the times src had when it was opened.
    bool keep_time = false;
};

// vazazeva's options, as --help lists them.
constexpr run::option<decryption_arguments> vazazeva_options[] = {
    run::shared_options::password_file<decryption_arguments>,
    run::shared_options::quiet<decryption_arguments>,
    run::shared_options::no_clobber<decryption_arguments>,
    run::shared_options::keep_time<decryption_arguments>,
    run::shared_options::target_directory<decryption_arguments>,
};

// duradu's options that vazazeva does not take: a wrong password is not detected here,
// so the typing is best confirmed when encrypting.
constexpr const char* duradu_only[] = {"--confirm"};

class decryption final : public run::program {
public:
    // The plain text is its owner's alone, as an encrypted secret is.
    decryption()
        : program({vazazeva::messages::name, vazazeva::messages::usage, vazazeva::messages::about,
                   vazazeva::messages::help_closing},
                  platform::output_access::owner_only) {}

    run::option_table options() override { return {vazazeva_options, own_, duradu_only}; }

    void show_version(const char* program_version) const override {
        std::printf(vazazeva::messages::version, program_version, static_cast<long long>(format::version_written));
    }

    // The header of src; the records behind it are read on from the same reader.
    std::optional<run::block_plan> settle(const run::arguments& given, platform::input_stream& src) override {
        reader_.emplace(src);
        header_ = format::read_header(*reader_);
        if (!accept_header(header_, given.src, reader_->error())) return std::nullopt;
        const auto wide = static_cast<std::int16_t>(header_.wide);
        const auto high = static_cast<std::int16_t>(header_.high);
        return run::block_plan{wide, high, expected_records(given.src, wide, high)};
    }

    run::loop_result loop(run::record_output& restored, const cipher::block_cipher& page_cipher,
                          run::batch_pipeline& pipeline) noexcept override {
        return vazazeva::decrypt_file(*reader_, header_, restored, page_cipher, pipeline);
    }

    int after_loop(const run::arguments& given, const run::opened_src& src, platform::output_file& dst) override {
        return own_.keep_time ? run::keep_src_times(src, dst, given.dst) : run::status_succeeded;
    }

private:
    decryption_arguments own_;
    std::optional<format::byte_reader> reader_;
    format::header header_{};
};

}  // namespace

int vazazeva::run_decryption(int argc, char** argv) {
    decryption vazazeva;
    return run::run_program(argc, argv, vazazeva);
}
