// The key a run enters on the password dialog's console.
#pragma once

#include <cstdint>

#include "cipher/keyentry.h"
#include "cipher/transform.h"

namespace run {

// The key of a run, wiped when it goes; with --confirm, the line typed again too.
class run_key {
public:
    run_key() = default;
    ~run_key() {
        cipher::wipecode(code_);
        cipher::wipecode(again_);
    }
    run_key(const run_key&) = delete;
    run_key& operator=(const run_key&) = delete;

    // The password typed on the console, as the key for a file this wide, asked twice
    // when confirmed; false when none was given or the two differ (the dialog has said
    // so).
    bool enter(std::int16_t wide, cipher::console& con, bool confirmed) {
        const cipher::key_entry entered = cipher::getcode(code_, wide, con, confirmed ? &again_ : nullptr);
        length_ = entered.clen;
        return entered.status == cipher::key_status::accepted;
    }
    const cipher::line& code() const { return code_; }
    // The password's length, its line feed counted: the tail of it past a file's width
    // is ignored.
    std::int16_t length() const { return length_; }

private:
    cipher::line code_{};
    cipher::line again_{};
    std::int16_t length_ = 0;
};

}  // namespace run
