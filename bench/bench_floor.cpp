// The floor of a run of duradu or vazazeva: what a transform in user space with that
// program's input and output cannot do without. It opens, empties or creates, writes and
// closes dst through the programs' own files and output stream (run::files), reads
// src as the program does (duradu a batch of blocks straight into the batch, vazazeva
// through its reader), hands the batches from one reader to one writer as the program's
// pipeline does, and does nothing to the bytes: no records, no transform.
//     bench_floor duradu|vazazeva SRC DST
// dst receives src's bytes (for vazazeva those behind the header, count fields and
// all), not what the program would write.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/layout.h"
#include "duradu/geometry.h"
#include "format/format.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/batch_pipeline.h"
#include "run/ends.h"
#include "run/files.h"
#include "run/report.h"

namespace {

struct batch {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

class floor_copy {
public:
    // `reader` null: src is read straight into the batches.
    floor_copy(run::files& run, format::byte_reader* reader, std::size_t batch_bytes)
        : run_(run), reader_(reader), batch_bytes_(batch_bytes) {}

    // As the program's pipeline: a writer thread only where the process may use two
    // processors and src fills more than one batch; else the caller's thread does both.
    run::loop_result copy(unsigned processors) {
        batch* next = acquire();
        bool more = fill(*next);
        if (more && processors >= 2) {
            try {
                writer_ = std::thread(&floor_copy::write_all, this);
            } catch (const std::system_error&) {
            }
        }
        while (next != nullptr) {
            pass_on(*next);
            if (!more) break;
            next = acquire();
            if (next != nullptr) more = fill(*next);
        }
        if (writer_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                read_all_ = true;
            }
            ready_changed_.notify_one();
            writer_.join();
        }
        if (stopped_) return {run::loop_end::write_failed, run_.output().error(), 0};
        if (run_.input().status() == platform::read_status::failed)
            return {run::loop_end::read_failed, run_.input().error(), 0};
        // An empty src still replaces dst, as the programs' header or empty output does:
        // the run's files begin the output at an end that is no failure.
        return {run::loop_end::done, 0, 0};
    }

private:
    // False when no batch follows: src ended (or failed) inside this one.
    bool fill(batch& b) {
        b.size = reader_ != nullptr ? reader_->read(b.bytes.get(), batch_bytes_)
                                    : run_.input().read(b.bytes.get(), batch_bytes_);
        return b.size == batch_bytes_;
    }

    bool write(const batch& b) { return b.size == 0 || run_.output().write(b.bytes.get(), b.size); }

    // A batch to fill, or null once a write has failed.
    batch* acquire() {
        std::unique_lock lock(mutex_);
        free_changed_.wait(lock, [this] { return stopped_ || !free_.empty() || pool_.size() < most_batches; });
        if (stopped_) return nullptr;
        if (!free_.empty()) {
            batch* b = free_.back();
            free_.pop_back();
            return b;
        }
        // Allocated as they are needed, uninitialised, as the program's are.
        pool_.push_back(std::make_unique<batch>());
        pool_.back()->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(batch_bytes_);
        return pool_.back().get();
    }

    void pass_on(batch& b) {
        if (writer_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                ready_.push_back(&b);
            }
            ready_changed_.notify_one();
            return;
        }
        const bool written = write(b);
        const std::lock_guard lock(mutex_);
        stopped_ = !written;
        free_.push_back(&b);
    }

    void write_all() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_changed_.wait(lock, [this] { return read_all_ || !ready_.empty(); });
            if (ready_.empty()) break;
            batch* b = ready_.front();
            ready_.pop_front();
            if (!stopped_) {
                lock.unlock();
                const bool written = write(*b);
                lock.lock();
                stopped_ = !written;
            }
            free_.push_back(b);
            free_changed_.notify_one();
        }
    }

    // As many as the program's pipeline holds with one worker.
    static constexpr std::size_t most_batches =
        run::pipeline_limits::batches_per_worker + run::pipeline_limits::extra_batches;

    run::files& run_;
    format::byte_reader* const reader_;
    const std::size_t batch_bytes_;
    std::mutex mutex_;
    std::condition_variable free_changed_;
    std::condition_variable ready_changed_;
    std::vector<std::unique_ptr<batch>> pool_;
    std::vector<batch*> free_;
    std::deque<batch*> ready_;
    bool read_all_ = false;
    bool stopped_ = false;
    std::thread writer_;
};

// The batch the program's pipeline reads for a file of `records` blocks of `cell_count`.
std::size_t batch_bytes_for(std::size_t cell_count, std::uint64_t records) {
    return cell_count * run::batch_pipeline::batch_blocks_for(records, cipher::best_path());
}

int run_floor(bool restoring, const char* src, const char* dst) {
    run::files run({src, dst}, restoring ? platform::output_access::owner_only : platform::output_access::shared,
                   nullptr);
    if (!run.opened()) return run::status_refused;
    std::int64_t size = 0;
    int error = 0;
    if (!platform::file_size(src, size, error)) {
        run::report_file_error(src, error);
        return run.refuse();
    }
    format::byte_reader reader(run.input());
    std::size_t batch_bytes = 0;
    if (restoring) {
        const format::header h = format::read_header(reader);
        if (h.status != format::header_status::accepted) {
            std::fprintf(stderr, "bench_floor: %s: no header vazazeva accepts\n", src);
            return run.refuse();
        }
        const std::size_t cell_count =
            cipher::cells_per_block(static_cast<std::int16_t>(h.wide), static_cast<std::int16_t>(h.high));
        batch_bytes = batch_bytes_for(cell_count, format::most_records(size, cell_count));
    } else {
        const duradu::geometry g = duradu::choose_geometry(size);
        const std::size_t cell_count = cipher::cells_per_block(g.wide, g.high);
        batch_bytes = batch_bytes_for(cell_count, static_cast<std::uint64_t>(format::records_for(size, cell_count)));
    }
    floor_copy copy(run, restoring ? &reader : nullptr, batch_bytes);
    auto nothing_after = [](const run::opened_src&, platform::output_file&) { return run::status_succeeded; };
    return run.finish(copy.copy(platform::processor_count()), nothing_after);
}

}  // namespace

int main(int argc, char** argv) {
    platform::prepare_process();
    const bool duradu = argc == 4 && std::strcmp(argv[1], "duradu") == 0;
    const bool vazazeva = argc == 4 && std::strcmp(argv[1], "vazazeva") == 0;
    if (!duradu && !vazazeva) {
        std::fputs("usage: bench_floor duradu|vazazeva SRC DST\n", stderr);
        return 2;
    }
    try {
        return run_floor(vazazeva, argv[2], argv[3]);
    } catch (const std::bad_alloc&) {
        run::report_out_of_memory();
        return run::status_refused;
    }
}
