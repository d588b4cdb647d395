// The password dialog on arbitrary standard-input bytes, for every width 2..100. The
// oracle is the dialog modelled here byte by byte: the console text, the bytes
// consumed, the key and the terminal calls.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/keyentry.h"
#include "cipher/keyentry_messages.h"
#include "cipher/transform.h"
#include "fuzz/check.h"

namespace {

class scripted_console final : public cipher::console {
public:
    scripted_console(std::span<const std::uint8_t> input, bool ends_in_failure)
        : input_(input), ends_in_failure_(ends_in_failure) {}

    int read_byte() override {
        // Nothing may wait unseen while the user is asked to type, and no byte is read
        // with the echo on.
        FUZZ_CHECK(flushed_ == text_.size());
        FUZZ_CHECK(hidden_);
        if (consumed_ < input_.size()) return input_[consumed_++];
        ++reads_past_end_;
        // A console that keeps being asked after the end would be an endless loop.
        FUZZ_CHECK(reads_past_end_ <= 2);
        return ends_in_failure_ ? input_failed : input_end;
    }
    void write(std::string_view text) override { text_.append(text); }
    void flush() override { flushed_ = text_.size(); }
    void hide_input() override {
        FUZZ_CHECK(!hidden_);
        hidden_ = true;
    }
    bool show_input(bool discard_pending_input) override {
        FUZZ_CHECK(hidden_);
        hidden_ = false;
        discards_.push_back(discard_pending_input);
        return false;
    }

    std::size_t consumed() const { return consumed_; }
    const std::string& text() const { return text_; }
    std::size_t flushed() const { return flushed_; }
    bool hidden() const { return hidden_; }
    const std::vector<bool>& discards() const { return discards_; }

private:
    std::span<const std::uint8_t> input_;
    bool ends_in_failure_;
    std::size_t consumed_ = 0;
    int reads_past_end_ = 0;
    std::string text_;
    std::size_t flushed_ = 0;
    bool hidden_ = false;
    std::vector<bool> discards_;
};

struct expectation {
    cipher::key_status status = cipher::key_status::end_of_input;
    int clen = 0;
    std::vector<std::uint8_t> password;  // bytes 0..clen-1 of the key
    std::size_t consumed = 0;
    std::string text;
    std::vector<bool> discards;
};

constexpr std::string_view prompt = "\nPlease enter your password\n";
constexpr std::string_view advice =
    "Insecure password, try a longer one.\n"
    "For security do not use a name or word in any dictionary.\n"
    "For example use something like \"Fuzzy Lemon Kwartz\"\n";

expectation model_dialog(std::span<const std::uint8_t> input, bool ends_in_failure, int wide) {
    expectation e;
    std::size_t at = 0;
    for (;;) {
        e.text += prompt;
        std::vector<std::uint8_t> stored;
        bool ended = false;
        bool failed = false;
        while (stored.size() < 99) {
            if (at == input.size()) {
                (ends_in_failure ? failed : ended) = true;
                break;
            }
            const std::uint8_t b = input[at++];
            if (b == '\r') continue;
            stored.push_back(b);
            if (b == '\n') break;
        }
        const bool cut = !ended && !failed && stored.size() == 99 && stored.back() != '\n';
        e.discards.push_back(cut);
        if (failed || (ended && stored.empty())) {
            e.consumed = at;
            e.text += cipher::messages::no_password;
            return e;
        }
        std::size_t clen = 0;
        while (clen < stored.size() && stored[clen] != 0) ++clen;
        if (clen >= 10) {
            e.status = cipher::key_status::accepted;
            e.clen = static_cast<int>(clen);
            e.password.assign(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(clen));
            e.consumed = at;
            break;
        }
        e.text += advice;
    }
    for (int n = 0; n < 25; ++n) e.text += " \n";
    if (e.clen > wide) e.text += "Warning: tail of password ignored\n";
    long sum = 0;
    for (int n = 0; n < e.clen; ++n) sum += static_cast<long>(n) * e.password[static_cast<std::size_t>(n)];
    char line[80];
    const int length = std::snprintf(line, sizeof line, "The password checksum is %ld.  Please wait ...\n", sum % 1000);
    e.text.append(line, static_cast<std::size_t>(length));
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_source source(std::span<const std::uint8_t>(data, size));
    const std::int16_t wide = fuzz::width_from(source.take());
    const std::uint8_t flags = source.take();
    const bool ends_in_failure = (flags & 1) != 0;
    const auto stale = static_cast<std::uint8_t>(flags >> 1);
    const std::span<const std::uint8_t> input = source.rest();

    // Exactly one key on the heap, holding stale bytes, so that an overrun is caught and a
    // key built from bytes no read delivered shows.
    const auto code = std::make_unique<cipher::line>();
    code->fill(stale);
    scripted_console con(input, ends_in_failure);
    const cipher::key_entry got = cipher::getcode(*code, wide, con);
    const expectation e = model_dialog(input, ends_in_failure, wide);

    FUZZ_CHECK(got.status == e.status);
    FUZZ_CHECK(con.consumed() == e.consumed);
    FUZZ_CHECK(con.text() == e.text);
    FUZZ_CHECK(con.flushed() == con.text().size());
    FUZZ_CHECK(!con.hidden());
    FUZZ_CHECK(con.discards() == e.discards);
    if (got.status == cipher::key_status::accepted) {
        FUZZ_CHECK(got.clen >= 10 && got.clen <= 99);
        FUZZ_CHECK(got.clen == e.clen);
        for (std::size_t n = 0; n < cipher::line_size; ++n) {
            const std::size_t clen = static_cast<std::size_t>(e.clen);
            const std::uint8_t want =
                n < clen ? e.password[n] : static_cast<std::uint8_t>(e.password[n % clen] ^ cipher::key_mask);
            FUZZ_CHECK((*code)[n] == want);
        }
    } else {
        FUZZ_CHECK(got.clen == 0);
        for (const std::uint8_t b : *code) FUZZ_CHECK(b == ' ');
    }
    cipher::wipecode(*code);
    for (const std::uint8_t b : *code) FUZZ_CHECK(b == ' ');
    return 0;
}
