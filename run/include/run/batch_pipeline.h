// Overlaps reading, transforming and writing of block records. The caller's thread
// reads batches of blocks and submits them; workers (one fewer than the processors,
// at most 16, one for each batches_per_started_worker of a file of known size)
// transform whole batches; one writer thread hands them to the output strictly in
// order, and transforms too while the batch due next is not ready.
// A run whose input fits in its first batch, or that has one processor, never starts a
// thread. Threads or batches that cannot be had only make it slower: without a writer,
// the caller's thread does everything, batch by batch, with the same result.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cipher/block_cipher.h"
#include "run/step_ref.h"

namespace run {

// Asks a pipeline for room enough for the batches of the largest block.
struct any_geometry_t {
    explicit any_geometry_t() = default;
};
inline constexpr any_geometry_t any_geometry{};

// Whoever fills a batch writes the cells of the blocks it counts and at most the one
// after (a block cut short), and submits every batch it acquired.
struct block_batch {
    std::unique_ptr<std::uint8_t[]> cells;  // blocks back to back, each cell_count bytes
    std::vector<std::int64_t> counts;       // one per block: the record's count
    std::size_t blocks = 0;
    bool transformed = false;
    std::size_t most_blocks = 0;  // the most it has held; the wipe stops at the block after
};

// Enough batches in flight to keep every worker and the writer busy while the reader
// fills the next; a fixed bound, so memory does not grow with the file.
namespace pipeline_limits {
inline constexpr unsigned most_workers = 16;
inline constexpr std::size_t batches_per_worker = 2;
inline constexpr std::size_t extra_batches = 3;
inline constexpr std::size_t most_batches = most_workers * batches_per_worker + extra_batches;
// Batches of a file of known size for each worker started: a worker costs about as
// much to start, fault in its work area and wake as 2 batches page by page take to
// transform, or 16 across pages, which take a fraction of the time (docs/performance.md).
inline constexpr std::uint64_t batches_per_started_worker = 2;
inline constexpr std::uint64_t batches_across_per_started_worker = 16;
// The reader, waiting for a batch to fill, is woken once this share of the pool (one
// part in so many) is free: each wake costs the writer a system call, and on many
// processors the writer is the pipeline's slowest thread (docs/performance.md).
inline constexpr std::size_t pool_parts_freed_before_reader_woken = 4;
}  // namespace pipeline_limits

// Batches in submission order; never more than the pipeline can have, so it never
// allocates.
class batch_queue {
public:
    static constexpr std::size_t capacity = pipeline_limits::most_batches;
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    block_batch* front() const { return slots_[head_]; }
    void push_back(block_batch* batch) { slots_[(head_ + size_++) % capacity] = batch; }
    void pop_front() {
        head_ = (head_ + 1) % capacity;
        --size_;
    }

private:
    std::array<block_batch*, capacity> slots_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

class batch_pipeline {
public:
    // Runs on a worker, with that thread's work area; batches are independent of each
    // other.
    using transform_step = step_ref<void(block_batch&, cipher::work_area&)>;
    // Runs in submission order on one thread; false stops the pipeline.
    using output_step = step_ref<bool(block_batch&)>;

    // The most blocks a batch holds on `path`, from which the pool's memory follows:
    // one group of a path across pages of more than 32, else 32 (docs/performance.md).
    static std::size_t most_blocks_for(cipher::cipher_path path);
    // The hand-overs of fewer blocks cost more than the sharing saves.
    static constexpr std::size_t fewest_blocks_per_batch = 8;
    // Blocks per batch for a file of `expected_blocks` (0: not known) on `path`: the
    // most, unless that leaves fewer than a dozen batches to share out; as few as give a
    // dozen then, but never fewer than fewest_blocks_per_batch, as the path would have
    // them (cipher::batch_pages_for), or its narrower path where they are fewer than a
    // group of it (cipher::narrower_path). A small file so keeps small batches,
    // transformed page by page on as many workers as they keep busy.
    static std::size_t batch_blocks_for(std::uint64_t expected_blocks, cipher::cipher_path path);

    // Made before the key entry: it holds all a run on the caller's thread needs.
    // Throws std::bad_alloc when not even the first batch can be had; nothing after
    // the constructor throws. expected_blocks (0: not known) sets the batch size and
    // bounds the threads worth starting: no worker with fewer than two batches.
    // processors: how many the run may use (platform::processor_count() in the
    // programs); with fewer than two no thread starts. The batches are cut as `path`,
    // the one the run's block_cipher takes, would have them.
    batch_pipeline(std::size_t cell_count, std::uint64_t expected_blocks, unsigned processors,
                   cipher::cipher_path path = cipher::best_path());
    // Made before the key entry of a run of many files: room for the batches of blocks
    // of any geometry, cut for none until cut_for().
    batch_pipeline(any_geometry_t any, unsigned processors, cipher::cipher_path path = cipher::best_path());
    ~batch_pipeline();
    batch_pipeline(const batch_pipeline&) = delete;
    batch_pipeline& operator=(const batch_pipeline&) = delete;

    // Cuts the batches of the next file within the room the pipeline has, between two
    // files (no thread runs then): what the last one left in them is wiped. Allocates
    // nothing.
    void cut_for(std::size_t cell_count, std::uint64_t expected_blocks) noexcept;

    // The steps of the run a pipeline makes, before its first batch.
    void begin(transform_step transform, output_step output);
    // A batch to fill, or nullptr once the output has stopped.
    block_batch* acquire();
    // Hands a filled batch on; `last` when no batch follows it. A batch of no blocks
    // only returns to the pool.
    void submit(block_batch* batch, bool last);
    // Waits until every submitted batch has been output (or the output stopped). Called
    // by the loop that submits, once: it scrubs the stack below it, where the transforms
    // made on the caller's thread spilled cell states.
    void finish();
    // For a transform the caller's thread makes between its calls to the pipeline.
    cipher::work_area& caller_work() { return caller_work_; }
    // The blocks a batch of this pipeline holds.
    std::size_t batch_blocks() const { return batch_blocks_; }
    // How its batches are cut, for the tables of the run's block_cipher.
    cipher::batch_plan plan() const { return {path_, batch_blocks_}; }

private:
    void start_threads() noexcept;
    // Transform and output on the caller's thread.
    void run_here(block_batch* batch);
    // A batch just taken off the work queue, transformed outside the lock.
    void transform_taken(block_batch& batch, cipher::work_area& work, std::unique_lock<std::mutex>& lock);
    void work(cipher::work_area& work);
    void write(cipher::work_area& work);
    // What every batch and work area has room for: blocks of `cells` cells, `blocks` each.
    struct room {
        std::size_t cells;
        std::size_t blocks;
    };
    batch_pipeline(room held, unsigned processors, cipher::cipher_path path);
    // Null when the memory cannot be had.
    block_batch* allocate_batch() noexcept;
    // The work area of the next thread started: one a former file's thread had, or a new
    // one. Throws std::bad_alloc when the memory cannot be had.
    cipher::work_area& next_thread_work();
    // What the batches held of the file cut for now.
    void wipe_batches() noexcept;

    // What every batch and work area has room for.
    const std::size_t room_cells_;
    const std::size_t room_blocks_;
    const unsigned processors_;
    const cipher::cipher_path path_;
    // As the pipeline is cut for the file it runs.
    std::size_t cell_count_ = 0;
    std::size_t batch_blocks_ = 0;
    std::uint64_t expected_batches_ = 0;
    transform_step transform_;
    output_step output_;
    // The caller's thread's, for batches it transforms itself.
    cipher::work_area caller_work_;

    std::mutex mutex_;
    std::condition_variable free_ready_;
    std::condition_variable work_ready_;
    // Workers waiting for a batch to transform; the others take one before they wait.
    std::size_t idle_workers_ = 0;
    std::condition_variable output_ready_;
    std::vector<std::unique_ptr<block_batch>> pool_;
    std::vector<block_batch*> free_;
    batch_queue work_queue_;
    batch_queue in_order_;
    std::size_t pool_limit_ = 1;
    bool closing_ = false;
    bool stopped_ = false;
    bool threads_tried_ = false;
    bool threaded_ = false;
    // The threads' work areas, freed only once the threads are gone: freeing one while
    // others run would make the system stop them all to forget its mapping.
    std::vector<cipher::work_area> thread_work_;
    std::size_t thread_work_taken_ = 0;
    std::vector<std::thread> workers_;
    std::thread writer_;
};

}  // namespace run
