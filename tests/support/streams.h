// In-memory streams for the block loops, the readers and the fuzz targets, failing as
// files do when asked: a read error midway (EIO), a full disk (ENOSPC).
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "format/format.h"
#include "platform/streams.h"
#include "run/record_output.h"

namespace test_support {

inline constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

// Delivers the bytes before fail_at, then fails as a disk read would. With fail_at
// past the bytes (never, say) the input just ends.
class memory_input final : public platform::input_stream {
public:
    explicit memory_input(std::span<const std::uint8_t> bytes, std::size_t fail_at = never)
        : bytes_(bytes), fail_at_(fail_at) {}

    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
        if (status_ != platform::read_status::ok) return 0;
        const bool fails = fail_at_ <= bytes_.size();
        const std::size_t limit = fails ? fail_at_ : bytes_.size();
        const std::size_t got = size < limit - position_ ? size : limit - position_;
        // One copy, not a loop: the fuzz targets' compare tracing would see every byte.
        if (got != 0) std::memcpy(buffer, bytes_.data() + position_, got);
        position_ += got;
        if (got < size) {
            status_ = fails ? platform::read_status::failed : platform::read_status::end;
            if (fails) error_ = EIO;
        }
        return got;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t fail_at_;
    std::size_t position_ = 0;
};

// Takes at most `room` bytes, and no more writes than `good_writes`: the write that does
// not fit fails whole (ENOSPC), and every write after it fails too. A write before
// start() fails (EINVAL): no byte may reach a destination before its output begins.
class memory_output final : public platform::destination_stream {
public:
    explicit memory_output(std::size_t room = never, std::size_t good_writes = never)
        : room_(room), good_writes_(good_writes) {}

    bool write(const std::uint8_t* data, std::size_t size) override {
        if (error_ != 0) return false;
        if (!begun()) {
            error_ = EINVAL;
            return false;
        }
        if (size > room_ - bytes_.size() || writes_ == good_writes_) {
            error_ = ENOSPC;
            return false;
        }
        ++writes_;
        bytes_.insert(bytes_.end(), data, data + size);
        return true;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    // Nothing to replace: the bytes are only those of the output.
    bool replace_content() override { return true; }

    std::size_t room_;
    std::size_t good_writes_;
    std::size_t writes_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// A run's output in memory, as the block loops write it (the run's record_output over a
// memory_output): what it took, whether it began, and how many bytes it held as each
// record was handed over.
class memory_run_output {
public:
    explicit memory_run_output(std::size_t room = never, std::size_t good_writes = never)
        : memory_(room, good_writes) {}
    memory_run_output(const memory_run_output&) = delete;
    memory_run_output& operator=(const memory_run_output&) = delete;

    run::record_output& records() { return records_; }
    const std::vector<std::uint8_t>& bytes() const { return memory_.bytes(); }
    // Whether the output has begun: before that, the destination is as it was.
    bool started() const { return memory_.begun(); }
    const std::vector<std::size_t>& handed_at() const { return handed_at_; }

private:
    struct handed_step {
        memory_run_output& output;
        void operator()() const { output.handed_at_.push_back(output.memory_.bytes().size()); }
    };

    memory_output memory_;
    std::vector<std::size_t> handed_at_;
    handed_step handed_{*this};
    run::record_output records_{memory_, handed_};
};

// Where each of a run's records ends in its output, from the bytes each adds: the
// first after `start` more.
inline std::vector<std::size_t> record_ends(std::size_t start, const std::vector<std::size_t>& lengths) {
    std::vector<std::size_t> ends;
    ends.reserve(lengths.size());
    for (const std::size_t length : lengths) ends.push_back((ends.empty() ? start : ends.back()) + length);
    return ends;
}

// The header of a file in this geometry, as read and accepted.
inline format::header accepted_header(std::int16_t wide, std::int16_t high) {
    return {format::header_status::accepted, format::version_written, wide, high};
}

// What an encrypted file holds behind the header of this geometry; false when it does
// not begin with that header.
inline bool records_behind_header(const std::vector<std::uint8_t>& file, std::int16_t wide, std::int16_t high,
                                  std::vector<std::uint8_t>& records) {
    memory_output header;
    if (!header.start() || !format::write_header(header, wide, high)) return false;
    const std::vector<std::uint8_t>& head = header.bytes();
    if (file.size() < head.size() || !std::equal(head.begin(), head.end(), file.begin())) return false;
    records.assign(file.begin() + static_cast<std::ptrdiff_t>(head.size()), file.end());
    return true;
}

}  // namespace test_support
