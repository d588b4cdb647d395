// What a program is to the run that runs it (run/run.h): what it says, the access of a
// dst it creates, its options and its own steps, which the run calls in its order. A
// program keeps what its later steps need of the earlier ones, and the arguments its
// own options set.
#pragma once

#include <cstdint>
#include <optional>

#include "cipher/block_cipher.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "run/batch_pipeline.h"
#include "run/command_line.h"
#include "run/ends.h"
#include "run/files.h"
#include "run/options.h"
#include "run/record_output.h"

namespace run {

// How the blocks of a run are cut, and how many records it expects (0: not known),
// which sets only how many threads are worth starting.
struct block_plan {
    std::int16_t wide;
    std::int16_t high;
    std::uint64_t expected_records;
};

class program {
public:
    struct texts {
        const char* name;     // as the messages name the program
        const char* usage;    // for a wrong command line, and before the help
        const char* about;    // --help, after the usage line, before the options' lines
        const char* closing;  // --help, after the options' lines
    };

    program(texts words, platform::output_access dst_access) : words_(words), dst_access_(dst_access) {}
    virtual ~program() = default;
    program(const program&) = delete;
    program& operator=(const program&) = delete;

    const texts& words() const { return words_; }
    platform::output_access dst_access() const { return dst_access_; }
    // The options its command line may give: its entries, bound to its own arguments.
    virtual option_table options() = 0;

    // The process is prepared; the command line is not yet looked at.
    virtual void start() {}
    // --version: the program's version, as the build gives it, then the file format's.
    virtual void show_version(const char* program_version) const = 0;
    // Both files are open: how the run's blocks are cut, or none once the program has
    // refused the run, and said why.
    virtual std::optional<block_plan> settle(const arguments& given, platform::input_stream& src) = 0;
    // The block loop, under the key's page cipher in the plan's geometry, on the
    // pipeline made for it. Throws nothing.
    virtual loop_result loop(record_output& dst, const cipher::block_cipher& page_cipher,
                             batch_pipeline& pipeline) noexcept = 0;
    // After the loop, for a run whose output is complete (the loop done, every byte of
    // it in dst), before dst is closed: src as the run opened it, and dst's open file.
    // status_succeeded; or, once it has reported what failed, status_refused, which is
    // the run's unless closing dst then fails too (status_write_failed).
    virtual int after_loop(const arguments& /*given*/, const opened_src& /*src*/, platform::output_file& /*dst*/) {
        return status_succeeded;
    }

private:
    texts words_;
    platform::output_access dst_access_;
};

}  // namespace run
