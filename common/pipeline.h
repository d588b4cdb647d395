// Overlaps reading, transforming and writing of block records. The caller's thread
// reads batches of blocks and submits them; workers transform whole batches on all
// hardware threads; one writer thread hands them to the output strictly in order.
// A run whose input fits in its first batch never starts a thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace common {

struct block_batch {
    std::unique_ptr<std::uint8_t[]> cells;  // blocks back to back, each cell_count bytes
    std::vector<std::int64_t> counts;       // one per block: the record's count
    std::size_t blocks = 0;
    bool transformed = false;
};

class batch_pipeline {
public:
    // Runs on a worker; batches are independent of each other.
    using transform_step = std::function<void(block_batch&)>;
    // Runs in submission order on one thread; false stops the pipeline.
    using output_step = std::function<bool(block_batch&)>;

    static constexpr std::size_t blocks_per_batch = 32;

    batch_pipeline(std::size_t cell_count, transform_step transform, output_step output);
    ~batch_pipeline();
    batch_pipeline(const batch_pipeline&) = delete;
    batch_pipeline& operator=(const batch_pipeline&) = delete;

    // A batch to fill, or nullptr once the output has stopped.
    block_batch* acquire();
    // Hands a filled batch on; `last` when no batch follows it. A batch of no blocks
    // only returns to the pool.
    void submit(block_batch* batch, bool last);
    // Waits until every submitted batch has been output (or the output stopped).
    void finish();
    // True when an output step returned false.
    bool output_stopped() const;

private:
    void start_threads();
    // A batch just taken off the work queue, transformed outside the lock.
    void transform_taken(block_batch& batch, std::unique_lock<std::mutex>& lock);
    void work();
    void write();
    block_batch* allocate_batch();

    const std::size_t cell_count_;
    transform_step transform_;
    output_step output_;

    mutable std::mutex mutex_;
    std::condition_variable free_ready_;
    std::condition_variable work_ready_;
    std::condition_variable output_ready_;
    std::vector<std::unique_ptr<block_batch>> pool_;
    std::vector<block_batch*> free_;
    std::deque<block_batch*> work_queue_;
    std::deque<block_batch*> in_order_;
    std::size_t pool_limit_ = 1;
    bool closing_ = false;
    bool stopped_ = false;
    bool threaded_ = false;
    std::vector<std::thread> workers_;
    std::thread writer_;
};

}  // namespace common
