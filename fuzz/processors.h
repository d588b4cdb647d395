// Runs a stretch of a fuzz target as a machine of a few processors would: the pipeline
// starts a thread for each processor the process may use, and starting fifteen of them
// costs more than all the rest of a run. A count from the input also varies how many
// workers compete with the writer.
#pragma once

#if defined(__linux__)
#include <sched.h>
#endif

namespace fuzz {

// Narrows the calling thread, and the threads it starts, to `count` of the processors
// it may use (the one it runs on first); the destructor gives them all back. A count
// of 0 leaves them as they are.
class few_processors {
public:
    explicit few_processors(unsigned count) {
#if defined(__linux__)
        CPU_ZERO(&saved_);
        if (count == 0 || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        const int here = sched_getcpu();
        unsigned taken = 0;
        for (int step = 0; step < CPU_SETSIZE && taken < count; ++step) {
            const int cpu = ((here < 0 ? 0 : here) + step) % CPU_SETSIZE;
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &fewer);
                ++taken;
            }
        }
        narrowed_ = taken != 0 && sched_setaffinity(0, sizeof fewer, &fewer) == 0;
#else
        static_cast<void>(count);
#endif
    }
    ~few_processors() {
#if defined(__linux__)
        if (narrowed_) sched_setaffinity(0, sizeof saved_, &saved_);
#endif
    }
    few_processors(const few_processors&) = delete;
    few_processors& operator=(const few_processors&) = delete;

private:
#if defined(__linux__)
    cpu_set_t saved_{};
    bool narrowed_ = false;
#endif
};

}  // namespace fuzz
