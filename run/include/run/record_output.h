// The output of a run as its block loop writes it, and the one place that decides when
// that output begins: what dst held is replaced, and a dst the run created is kept,
// only once the run has something to put there. That is at its first byte or at the
// first record handed over (which may keep no byte), whichever comes first, or at an
// end of the loop that is no failure, where an empty file or a header alone is the
// run's output. A run that fails before leaves dst as it was found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/streams.h"
#include "run/ends.h"
#include "run/step_ref.h"

namespace run {

class record_output final : public platform::output_stream {
public:
    // Told of each record once it has been handed over to dst whole, in order.
    using handed_report = step_ref<void()>;

    record_output(platform::destination_stream& dst, handed_report handed) : dst_(dst), handed_(handed) {}
    record_output(const record_output&) = delete;
    record_output& operator=(const record_output&) = delete;

    bool write(const std::uint8_t* data, std::size_t size) override;
    // What the block loop calls once it has written a record whole; false, with error(),
    // when the output cannot begin.
    bool record_handed();
    // The loop's end as the run takes it: an end that is no failure begins the output,
    // and a failure to begin it is a failed write.
    loop_result ended(const loop_result& result);
    // Whether the output has begun.
    bool begun() const { return dst_.begun(); }

private:
    bool begin();

    platform::destination_stream& dst_;
    handed_report handed_;
};

}  // namespace run
