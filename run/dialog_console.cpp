#include "run/dialog_console.h"

#include <cstdint>
#include <cstdio>

#include "platform/console.h"
#include "wipe/wipe.h"

namespace run {

namespace {

class standard_io final : public cipher::console {
public:
    int read_byte() override {
        std::uint8_t byte = 0;
        const platform::read_status status = platform::read_input_byte(platform::standard_input, byte);
        const int value = byte;
        wipe::secure_fill(&byte, sizeof byte, 0);
        switch (status) {
        case platform::read_status::ok:
            return value;
        case platform::read_status::end:
            return input_end;
        case platform::read_status::failed:
            return input_failed;
        case platform::read_status::restarted:
            return input_restarted;
        }
        return input_failed;
    }
    void write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void flush() override { std::fflush(stdout); }
    void hide_input() override { platform::hide_input(platform::standard_input); }
    void show_input(bool discard_pending_input) override {
        platform::show_input(platform::standard_input, discard_pending_input);
    }
};

}  // namespace

cipher::console& standard_console() {
    static standard_io console;
    return console;
}

}  // namespace run
