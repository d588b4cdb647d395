#include "run/batch_pipeline.h"

#include <algorithm>
#include <functional>
#include <new>

#include "wipe/wipe.h"

namespace run {

using pipeline_limits::batches_across_per_started_worker;
using pipeline_limits::batches_per_started_worker;
using pipeline_limits::batches_per_worker;
using pipeline_limits::extra_batches;
using pipeline_limits::most_batches;
using pipeline_limits::most_workers;
using pipeline_limits::pool_parts_freed_before_reader_woken;

std::size_t batch_pipeline::most_blocks_for(cipher::cipher_path path) {
    constexpr std::size_t most_blocks = 32;
    return std::max(most_blocks, path.sizes().group);
}

std::size_t batch_pipeline::batch_blocks_for(std::uint64_t expected_blocks, cipher::cipher_path path) {
    constexpr std::uint64_t batches_to_share = 12;
    const std::size_t most = most_blocks_for(path);
    if (expected_blocks == 0) return most;
    const auto blocks = static_cast<std::size_t>(std::clamp<std::uint64_t>(
        (expected_blocks + batches_to_share - 1) / batches_to_share, fewest_blocks_per_batch, most));
    // Batches smaller than a group are cut as the narrower path would have them, which
    // cipher::path_for then has the run take.
    const cipher::cipher_path narrower = cipher::narrower_path(path);
    if (narrower != path && blocks < path.sizes().group) return batch_blocks_for(expected_blocks, narrower);
    return std::min(cipher::batch_pages_for(path, blocks), most);
}

batch_pipeline::batch_pipeline(std::size_t cell_count, std::uint64_t expected_blocks, unsigned processors,
                               cipher::cipher_path path)
    : batch_pipeline(room{cell_count, batch_blocks_for(expected_blocks, path)}, processors, path) {
    cut_for(cell_count, expected_blocks);
}

batch_pipeline::batch_pipeline(any_geometry_t /*any*/, unsigned processors, cipher::cipher_path path)
    : batch_pipeline(room{cipher::page_cells, most_blocks_for(path)}, processors, path) {}

batch_pipeline::batch_pipeline(room held, unsigned processors, cipher::cipher_path path)
    : room_cells_(held.cells), room_blocks_(held.blocks), processors_(processors), path_(path),
      caller_work_(held.cells, {path, held.blocks}) {
    // Everything the pipeline keeps track of is reserved here, so that later on only
    // batches and threads can be missing, and the run goes on without them.
    pool_.reserve(most_batches);
    free_.reserve(most_batches);
    workers_.reserve(most_workers);
    thread_work_.reserve(most_workers + 1);
    block_batch* first = allocate_batch();
    if (first == nullptr) throw std::bad_alloc();
    free_.push_back(first);
}

batch_pipeline::~batch_pipeline() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        stopped_ = true;
    }
    work_ready_.notify_all();
    output_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    if (writer_.joinable()) writer_.join();
    wipe_batches();
}

void batch_pipeline::wipe_batches() noexcept {
    // Batches held plain text; leave none of it behind in freed memory.
    for (const auto& batch : pool_) {
        wipe::secure_fill(batch->cells.get(), cell_count_ * std::min(batch->most_blocks + 1, batch_blocks_), 0);
        batch->most_blocks = 0;
    }
}

void batch_pipeline::cut_for(std::size_t cell_count, std::uint64_t expected_blocks) noexcept {
    wipe_batches();
    cell_count_ = cell_count;
    batch_blocks_ = batch_blocks_for(expected_blocks, path_);
    expected_batches_ = (expected_blocks + batch_blocks_ - 1) / batch_blocks_;
    pool_limit_ = 1;
    closing_ = false;
    stopped_ = false;
    threads_tried_ = false;
    threaded_ = false;
    thread_work_taken_ = 0;
}

cipher::work_area& batch_pipeline::next_thread_work() {
    if (thread_work_taken_ == thread_work_.size()) thread_work_.emplace_back(room_cells_, cipher::batch_plan{path_, room_blocks_});
    return thread_work_[thread_work_taken_++];
}

block_batch* batch_pipeline::allocate_batch() noexcept {
    try {
        auto batch = std::make_unique<block_batch>();
        batch->cells = std::make_unique_for_overwrite<std::uint8_t[]>(room_cells_ * room_blocks_);
        batch->counts.resize(room_blocks_);
        pool_.push_back(std::move(batch));
        return pool_.back().get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void batch_pipeline::begin(transform_step transform, output_step output) {
    transform_ = transform;
    output_ = output;
}

block_batch* batch_pipeline::acquire() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopped_) return nullptr;
        if (!free_.empty()) {
            block_batch* batch = free_.back();
            free_.pop_back();
            batch->blocks = 0;
            batch->transformed = false;
            return batch;
        }
        if (pool_.size() < pool_limit_) {
            if (block_batch* batch = allocate_batch()) return batch;
            // The batches there are will do.
            pool_limit_ = pool_.size();
        }
        free_ready_.wait(lock);
    }
}

void batch_pipeline::submit(block_batch* batch, bool last) {
    batch->most_blocks = std::max(batch->most_blocks, batch->blocks);
    if (batch->blocks == 0) {
        std::lock_guard lock(mutex_);
        free_.push_back(batch);
        free_ready_.notify_one();
        return;
    }
    // Everything in one batch: threads would cost more than they save.
    if (!threads_tried_ && !last) start_threads();
    if (!threaded_) {
        run_here(batch);
        return;
    }
    bool wake_worker = false;
    {
        std::lock_guard lock(mutex_);
        work_queue_.push_back(batch);
        in_order_.push_back(batch);
        // A worker awake takes the next batch before it waits: only batches beyond what
        // the workers awake will take are worth the system call of a wake, which this
        // thread pays and which may hand its processor to the worker woken.
        wake_worker = work_queue_.size() > workers_.size() - idle_workers_;
    }
    if (wake_worker) work_ready_.notify_one();
    output_ready_.notify_one();
}

void batch_pipeline::run_here(block_batch* batch) {
    transform_(*batch, caller_work_);
    const bool go_on = output_(*batch);
    std::lock_guard lock(mutex_);
    if (!go_on) stopped_ = true;
    free_.push_back(batch);
}

void batch_pipeline::start_threads() noexcept {
    threads_tried_ = true;
    // On one processor threads only take turns, and each switch costs.
    const unsigned processors = processors_;
    if (processors < 2) return;
    // std::thread reports a thread the system refuses (no address space for its stack,
    // a limit on threads) by throwing, as the work area of a thread does its memory.
    try {
        writer_ = std::thread(&batch_pipeline::write, this, std::ref(next_thread_work()));
    } catch (const std::exception&) {
        return;
    }
    threaded_ = true;
    // The writer transforms too when no worker is free, so one processor fewer; with no
    // worker at all it transforms everything. A worker is started only for each so
    // many batches of the file (pipeline_limits).
    unsigned wanted = std::clamp(processors - 1, 1U, most_workers);
    if (expected_batches_ > 1) {
        const std::uint64_t per_worker = cipher::path_for(plan()).sizes().group != 0
                                             ? batches_across_per_started_worker
                                             : batches_per_started_worker;
        const std::uint64_t shares = std::max<std::uint64_t>(expected_batches_ / per_worker, 1);
        if (shares < wanted) wanted = static_cast<unsigned>(shares);
    }
    try {
        while (workers_.size() < wanted) {
            cipher::work_area& work = next_thread_work();
            workers_.emplace_back(&batch_pipeline::work, this, std::ref(work));
        }
    } catch (const std::exception&) {
    }
    const std::size_t workers = std::max<std::size_t>(workers_.size(), 1);
    std::lock_guard lock(mutex_);
    pool_limit_ = workers * batches_per_worker + extra_batches;
}

void batch_pipeline::transform_taken(block_batch& batch, cipher::work_area& work,
                                     std::unique_lock<std::mutex>& lock) {
    // Once the output has stopped, nothing more is worth transforming.
    if (!stopped_) {
        lock.unlock();
        transform_(batch, work);
        lock.lock();
    }
    batch.transformed = true;
}

void batch_pipeline::work(cipher::work_area& work) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!closing_ && work_queue_.empty()) {
            ++idle_workers_;
            work_ready_.wait(lock, [this] { return closing_ || !work_queue_.empty(); });
            --idle_workers_;
        }
        if (work_queue_.empty()) break;
        block_batch* batch = work_queue_.front();
        work_queue_.pop_front();
        transform_taken(*batch, work, lock);
        output_ready_.notify_one();
    }
    lock.unlock();
    wipe::scrub_stack();
}

void batch_pipeline::write(cipher::work_area& work) {
    std::unique_lock lock(mutex_);
    for (;;) {
        output_ready_.wait(lock, [this] { return !in_order_.empty() || closing_; });
        if (in_order_.empty()) break;
        block_batch* batch = in_order_.front();
        if (!batch->transformed) {
            // Rather than wait for the batch due next (with few cores the workers compete
            // with this thread for time), transform the oldest batch no worker has taken
            // yet: the due one itself when nobody took it.
            if (!work_queue_.empty()) {
                block_batch* waiting = work_queue_.front();
                work_queue_.pop_front();
                transform_taken(*waiting, work, lock);
            } else {
                output_ready_.wait(lock, [this, batch] { return batch->transformed || !work_queue_.empty(); });
            }
            continue;
        }
        in_order_.pop_front();
        if (!stopped_) {
            lock.unlock();
            const bool go_on = output_(*batch);
            lock.lock();
            if (!go_on) stopped_ = true;
        }
        free_.push_back(batch);
        // Whoever waits (the reader for a batch, finish() for the end) looks again once
        // enough batches are free for the reader to fill a few in a row, or the output
        // has stopped. The last batch out frees the whole pool, the reader holding none
        // while either waits.
        const std::size_t enough_free = std::max<std::size_t>(pool_.size() / pool_parts_freed_before_reader_woken, 1);
        if (free_.size() >= enough_free || stopped_) free_ready_.notify_all();
    }
    lock.unlock();
    wipe::scrub_stack();
}

void batch_pipeline::finish() {
    // The caller's thread transformed batches (or the block before a short last one)
    // in calls made from the same depth as this one.
    wipe::scrub_stack();
    if (!threaded_) return;
    {
        std::unique_lock lock(mutex_);
        free_ready_.wait(lock, [this] { return in_order_.empty(); });
        closing_ = true;
    }
    work_ready_.notify_all();
    output_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    if (writer_.joinable()) writer_.join();
}

}  // namespace run
