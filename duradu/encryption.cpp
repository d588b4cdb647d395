// duradu src dst: encrypts src into dst under a typed password.
#include "encryption.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "cipher/layout.h"
#include "duradu/encryptor.h"
#include "duradu/geometry.h"
#include "format/format.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/report.h"
#include "run/run.h"

#include "messages.h"

namespace {

class encryption final : public run::program {
public:
    // The encrypted file is the one users share.
    encryption()
        : program({duradu::messages::name, duradu::messages::usage, duradu::messages::help},
                  platform::output_access::shared,
                  {.password_file = true, .confirm = true, .quiet = true, .no_clobber = true}) {}

    // The fillers' draws are seeded from the time of day, once, at the very start.
    void start() override { fillers_.emplace(duradu::filler_seed(platform::local_time_of_day())); }

    void show_version(const char* program_version) const override {
        std::printf(duradu::messages::version, program_version, static_cast<long long>(format::version_written));
    }

    // The size of src, looked up by its name, and the geometry chosen for it, both shown
    // unless the run is quiet.
    std::optional<run::block_plan> settle(const run::arguments& given, platform::input_stream& src) override {
        std::int64_t fsize = 0;
        int error = 0;
        if (!platform::file_size(given.src, fsize, error)) {
            run::report_reason(error);
            return std::nullopt;
        }
        const duradu::geometry g = duradu::choose_geometry(fsize);
        if (!given.quiet) {
            std::printf(duradu::messages::input_size, static_cast<long long>(fsize));
            std::printf(duradu::messages::width_and_height, g.wide, g.high);
            std::printf(duradu::messages::last_block, static_cast<long long>(g.last_block));
        }
        src_ = &src;
        const std::int64_t records = format::records_for(fsize, cipher::cells_per_block(g.wide, g.high));
        return run::block_plan{g.wide, g.high, static_cast<std::uint64_t>(records)};
    }

    run::loop_result loop(run::record_output& encrypted, const cipher::block_cipher& page_cipher,
                          run::batch_pipeline& pipeline) noexcept override {
        return duradu::encrypt_file(*src_, encrypted, page_cipher, *fillers_, pipeline);
    }

private:
    std::optional<duradu::filler_engine> fillers_;
    platform::input_stream* src_ = nullptr;
};

}  // namespace

int duradu::run_encryption(int argc, char** argv) {
    encryption duradu;
    return run::run_program(argc, argv, duradu);
}
