// The progress lines a run shows as dst takes its records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/file_streams.h"

namespace run {

// The progress a run shows, a line for each record written to dst through the stream's
// buffer: only once all its bytes have reached the system, so that after a failed
// write the last line names the last complete record in dst. The lines of records still
// in the buffer wait for it to be handed over, and come in bursts, in order.
class progress_lines {
public:
    // shown: whether the lines are printed; the records are handed over alike.
    progress_lines(platform::file_output& out, bool shown) : out_(out), shown_lines_(shown) {}
    progress_lines(const progress_lines&) = delete;
    progress_lines& operator=(const progress_lines&) = delete;

    // Once a record has been handed to the stream whole.
    void record_handed();
    // After the loop: hands over what the buffer holds (unless a write has failed) and
    // shows every record that reached the system. False, with the stream's error, once
    // a write has failed or dst has lost its name (file_output::finish).
    bool settle();

private:
    void show_delivered();

    platform::file_output& out_;
    const bool shown_lines_;
    // Where each record handed but not yet shown ends in dst, oldest first. Records of a
    // few bytes would fill the ring long before the buffer: then it is handed over.
    static constexpr std::size_t most_waiting = 256;
    std::array<std::uint64_t, most_waiting> ends_{};
    std::size_t oldest_ = 0;
    std::size_t waiting_ = 0;
    std::int64_t records_delivered_ = 0;
};

}  // namespace run
