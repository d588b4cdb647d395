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
#include "run/ends.h"
#include "run/files.h"
#include "run/options.h"
#include "run/report.h"
#include "run/run.h"

#include "messages.h"

namespace {

// What duradu's options set for its own steps.
struct encryption_arguments {
    // dst gets the times src had when it was opened.
    bool keep_time = false;
};

// duradu's options, as --help lists them.
constexpr run::option<encryption_arguments> duradu_options[] = {
    run::shared_options::password_file<encryption_arguments>,
    {.name = "--confirm",
     .help = "the password asked twice, the run refused if they differ",
     .sets = [](run::settings& run, encryption_arguments&, const char*) { run.password_confirmed = true; }},
    run::shared_options::quiet<encryption_arguments>,
    run::shared_options::no_clobber<encryption_arguments>,
    run::shared_options::keep_time<encryption_arguments>,
    run::shared_options::target_directory<encryption_arguments>,
};

class encryption final : public run::program {
public:
    // The encrypted file is the one users share.
    encryption()
        : program({duradu::messages::name, duradu::messages::usage, duradu::messages::about,
                   duradu::messages::help_closing},
                  platform::output_access::shared) {}

    run::option_table options() override { return {duradu_options, own_}; }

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
        if (!given.run.quiet) {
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

    int after_loop(const run::arguments& given, const run::opened_src& src, platform::output_file& dst) override {
        return own_.keep_time ? run::keep_src_times(src, dst, given.dst) : run::status_succeeded;
    }

private:
    encryption_arguments own_;
    std::optional<duradu::filler_engine> fillers_;
    platform::input_stream* src_ = nullptr;
};

}  // namespace

int duradu::run_encryption(int argc, char** argv) {
    encryption duradu;
    return run::run_program(argc, argv, duradu);
}
