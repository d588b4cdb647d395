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
        return cipher::getcode(code_, wide, con, confirmed ? &again_ : nullptr).status ==
               cipher::key_status::accepted;
    }
    const cipher::line& code() const { return code_; }

private:
    cipher::line code_{};
    cipher::line again_{};
};

}  // namespace run
