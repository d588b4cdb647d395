// A console for the key entry in the fuzz targets: it types the password it is given
// and stays silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cipher/keyentry.h"

namespace fuzz {

class typed_password final : public cipher::console {
public:
    explicit typed_password(std::span<const std::uint8_t> line) : line_(line) {}
    int read_byte() override { return at_ < line_.size() ? line_[at_++] : input_end; }
    void write(cipher::text_role /*role*/, std::string_view /*text*/) override {}
    void flush() override {}
    void hide_input() override {}
    bool show_input(bool /*discard_pending_input*/) override { return false; }

private:
    std::span<const std::uint8_t> line_;
    std::size_t at_ = 0;
};

}  // namespace fuzz
