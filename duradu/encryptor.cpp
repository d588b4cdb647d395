#include "duradu/encryptor.h"

#include <algorithm>
#include <array>

#include "cipher/layout.h"
#include "format/format.h"
#include "run/block_loop.h"
#include "wipe/wipe.h"

namespace duradu {

std::uint16_t filler_seed(const platform::time_of_day& t) {
    return static_cast<std::uint16_t>(t.minutes * 400U + t.seconds * 100U + t.hundredths);
}

void add_fillers(std::uint8_t* cells, std::size_t genuine, std::int16_t wide, std::int16_t high,
                 filler_source fillers) {
    const auto columns = static_cast<std::uint32_t>(wide);
    const auto rows = static_cast<std::uint32_t>(high);
    const std::size_t cell_count = cipher::cells_per_block(wide, high);
    for (std::size_t n = genuine; n < cell_count; ++n) {
        const std::uint32_t x = fillers();
        const std::uint32_t y = fillers();
        cells[n] = cells[(y % rows) * columns + x % columns];
    }
}

namespace {

// Reads batches of blocks for the pipeline. Fillers may copy cells that the last block
// has not filled, which must hold the block before it as the transform left it; the
// pipeline transforms that block elsewhere, maybe later, so its transform is made again
// here from a copy of its plain text: equal pages give equal results.
class batch_reader {
public:
    batch_reader(platform::input_stream& in, const cipher::block_cipher& page_cipher, filler_source fillers,
                 cipher::work_area& work)
        : in_(in), page_cipher_(page_cipher), fillers_(fillers), work_(work),
          cell_count_(cipher::cells_per_block(page_cipher.wide(), page_cipher.high())) {}
    // The copy of a block's plain text (the work page wipes itself).
    ~batch_reader() { wipe::secure_fill(previous_.data(), previous_.size(), 0); }
    batch_reader(const batch_reader&) = delete;
    batch_reader& operator=(const batch_reader&) = delete;

    // Fills the batch with up to `blocks` blocks; false when no batch follows it.
    bool fill(run::block_batch& batch, std::size_t blocks) {
        const std::size_t wanted = cell_count_ * blocks;
        const std::size_t got = in_.read(batch.cells.get(), wanted);
        const std::size_t full = got / cell_count_;
        const std::size_t rest = got % cell_count_;
        for (std::size_t n = 0; n < full; ++n) batch.counts[n] = static_cast<std::int64_t>(cell_count_);
        batch.blocks = full;
        // A failed read loses the block it was filling; the blocks before it stand.
        if (in_.status() == platform::read_status::failed) return false;
        if (rest != 0) {
            std::uint8_t* last = batch.cells.get() + full * cell_count_;
            const std::uint8_t* previous = full != 0 ? last - cell_count_ : (have_previous_ ? previous_.data() : nullptr);
            fill_with_previous_block(last, rest, previous);
            add_fillers(last, rest, page_cipher_.wide(), page_cipher_.high(), fillers_);
            batch.counts[full] = static_cast<std::int64_t>(rest);
            batch.blocks = full + 1;
        } else if (full != 0) {
            std::copy_n(batch.cells.get() + (full - 1) * cell_count_, cell_count_, previous_.begin());
            have_previous_ = true;
        }
        return got == wanted;
    }

private:
    void fill_with_previous_block(std::uint8_t* last, std::size_t rest, const std::uint8_t* previous_plain) {
        std::array<std::uint8_t, cipher::page_cells> page{};
        if (previous_plain != nullptr) {
            std::copy_n(previous_plain, cell_count_, page.begin());
            page_cipher_.encrypt(page.data(), work_);
        }
        std::copy(page.begin() + static_cast<std::ptrdiff_t>(rest),
                  page.begin() + static_cast<std::ptrdiff_t>(cell_count_), last + rest);
        wipe::secure_fill(page.data(), page.size(), 0);
    }

    platform::input_stream& in_;
    const cipher::block_cipher& page_cipher_;
    filler_source fillers_;
    cipher::work_area& work_;
    const std::size_t cell_count_;
    std::array<std::uint8_t, cipher::page_cells> previous_{};
    bool have_previous_ = false;
};

}  // namespace

run::loop_result encrypt_file(platform::input_stream& in, run::record_output& out,
                              const cipher::block_cipher& page_cipher, filler_source fillers,
                              run::batch_pipeline& pipeline) noexcept {
    const std::size_t cell_count = cipher::cells_per_block(page_cipher.wide(), page_cipher.high());
    format::record_writer records(out, page_cipher.wide(), page_cipher.high());
    batch_reader reader(in, page_cipher, fillers, pipeline.caller_work());
    auto fill = [&reader, &pipeline](run::block_batch& batch) { return reader.fill(batch, pipeline.batch_blocks()); };
    auto transform = [&page_cipher](run::block_batch& batch, cipher::work_area& work) {
        page_cipher.encrypt_batch(batch.cells.get(), batch.blocks, work);
    };
    auto write = [&records](const std::uint8_t* cells, std::int64_t count) {
        return records.write(cells, static_cast<std::size_t>(count));
    };
    const run::loop_result written = run::run_block_loop(pipeline, cell_count, {fill, transform, write}, out);
    // A write failure comes first: in order, the read that failed would not have happened.
    if (written.end == run::loop_end::write_failed) return written;
    if (in.status() == platform::read_status::failed) return {run::loop_end::read_failed, in.error(), written.blocks};
    if (!records.finish()) return {run::loop_end::write_failed, out.error(), written.blocks};
    return written;
}

}  // namespace duradu
