// The password dialog's console, the process's standard input and output, and the key
// a run enters on it.
#pragma once

#include <cstdint>

#include "cipher/keyentry.h"
#include "cipher/transform.h"

namespace run {

cipher::console& standard_console();

// The key of a run, wiped when it goes.
class run_key {
public:
    run_key() = default;
    ~run_key() { cipher::wipecode(code_); }
    run_key(const run_key&) = delete;
    run_key& operator=(const run_key&) = delete;

    // The password typed on the standard console, as the key for a file this wide;
    // false when none was given (the dialog has said so).
    bool enter(std::int16_t wide) {
        return cipher::getcode(code_, wide, standard_console()).status == cipher::key_status::accepted;
    }
    const cipher::line& code() const { return code_; }

private:
    cipher::line code_{};
};

}  // namespace run
