// The password dialog on arbitrary standard-input bytes, for every width 2..100, asked
// once or confirmed, from a pipe or a terminal (which discards the rest of a cut line
// as the input is shown again). The oracle is the dialog modelled here byte by byte:
// the console text and the role each of its bytes was written with, the bytes consumed,
// the key, the terminal calls and the wipe of the second line.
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

#include "check.h"

namespace {

class scripted_console final : public cipher::console {
public:
    scripted_console(std::span<const std::uint8_t> input, bool ends_in_failure, bool terminal)
        : input_(input), ends_in_failure_(ends_in_failure), terminal_(terminal) {}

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
    void write(cipher::text_role role, std::string_view text) override {
        text_.append(text);
        roles_.append(text.size(), static_cast<char>(role));
    }
    void flush() override { flushed_ = text_.size(); }
    void hide_input() override {
        FUZZ_CHECK(!hidden_);
        hidden_ = true;
    }
    bool show_input(bool discard_pending_input) override {
        FUZZ_CHECK(hidden_);
        hidden_ = false;
        discards_.push_back(discard_pending_input);
        if (!terminal_ || !discard_pending_input) return false;
        while (consumed_ < input_.size() && input_[consumed_++] != '\n') {
        }
        return true;
    }

    std::size_t consumed() const { return consumed_; }
    const std::string& text() const { return text_; }
    const std::string& roles() const { return roles_; }
    std::size_t flushed() const { return flushed_; }
    bool hidden() const { return hidden_; }
    const std::vector<bool>& discards() const { return discards_; }

private:
    std::span<const std::uint8_t> input_;
    bool ends_in_failure_;
    bool terminal_;
    std::size_t consumed_ = 0;
    int reads_past_end_ = 0;
    std::string text_;
    std::string roles_;  // one a byte of text_
    // Length of text_ at the last flush; any later write leaves it smaller than text_.size().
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
    std::string roles;  // one a byte of text
    std::vector<bool> discards;

    void say(cipher::text_role role, std::string_view said) {
        text += said;
        roles.append(said.size(), static_cast<char>(role));
    }
};

constexpr std::string_view prompt = "\nPlease enter your password\n";
constexpr std::string_view prompt_again = "\nPlease enter your password again\n";
constexpr std::string_view advice =
    "Insecure password, try a longer one.\n"
    "For security do not use a name or word in any dictionary.\n"
    "For example use something like \"Fuzzy Lemon Kwartz\"\n";

// Up to and past the next line feed, or to the end.
void skip_line(std::span<const std::uint8_t> input, std::size_t& at) {
    while (at < input.size() && input[at++] != '\n') {
    }
}

struct modelled_line {
    std::vector<std::uint8_t> stored;
    bool nothing = false;  // no line: the input failed, or ended before a byte
    bool cut = false;
};

// One line as the dialog reads it from `at` on; a terminal drops the rest of a cut one.
modelled_line model_line(std::span<const std::uint8_t> input, bool ends_in_failure, bool terminal, std::size_t& at) {
    modelled_line l;
    bool ended = false;
    bool failed = false;
    while (l.stored.size() < 99) {
        if (at == input.size()) {
            (ends_in_failure ? failed : ended) = true;
            break;
        }
        const std::uint8_t b = input[at++];
        if (b == '\r') continue;
        l.stored.push_back(b);
        if (b == '\n') break;
    }
    l.cut = !ended && !failed && l.stored.size() == 99 && l.stored.back() != '\n';
    l.nothing = failed || (ended && l.stored.empty());
    if (l.cut && terminal) skip_line(input, at);
    return l;
}

expectation model_dialog(std::span<const std::uint8_t> input, bool ends_in_failure, int wide, bool confirm,
                         bool terminal) {
    expectation e;
    std::size_t at = 0;
    modelled_line first;
    for (;;) {
        e.say(cipher::text_role::prompt, prompt);
        first = model_line(input, ends_in_failure, terminal, at);
        e.discards.push_back(first.cut);
        if (first.nothing) {
            e.consumed = at;
            e.say(cipher::text_role::ending, cipher::messages::no_password);
            return e;
        }
        std::size_t clen = 0;
        while (clen < first.stored.size() && first.stored[clen] != 0) ++clen;
        if (clen >= 10) {
            e.clen = static_cast<int>(clen);
            e.password.assign(first.stored.begin(), first.stored.begin() + static_cast<std::ptrdiff_t>(clen));
            break;
        }
        e.say(cipher::text_role::advice, advice);
    }
    if (confirm) {
        e.say(cipher::text_role::prompt, prompt_again);
        if (first.cut && !terminal) skip_line(input, at);
        const modelled_line second = model_line(input, ends_in_failure, terminal, at);
        e.discards.push_back(second.cut);
        e.consumed = at;
        if (second.nothing || second.stored != first.stored) {
            e.status = second.nothing ? cipher::key_status::confirmation_missing
                                      : cipher::key_status::confirmation_differs;
            e.clen = 0;
            e.password.clear();
            e.say(cipher::text_role::ending,
                  second.nothing ? cipher::messages::no_password_again : cipher::messages::passwords_differ);
            return e;
        }
    }
    e.status = cipher::key_status::accepted;
    e.consumed = at;
    for (int n = 0; n < 25; ++n) e.say(cipher::text_role::clearing, " \n");
    if (e.clen > wide) e.say(cipher::text_role::tail_warning, "Warning: tail of password ignored\n");
    long sum = 0;
    for (int n = 0; n < e.clen; ++n) sum += static_cast<long>(n) * e.password[static_cast<std::size_t>(n)];
    char line[80];
    const int length = std::snprintf(line, sizeof line, "The password checksum is %ld.  Please wait ...\n", sum % 1000);
    e.say(cipher::text_role::checksum, std::string_view(line, static_cast<std::size_t>(length)));
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_source source(std::span<const std::uint8_t>(data, size));
    const std::int16_t wide = fuzz::width_from(source.take());
    const std::uint8_t flags = source.take();
    const bool ends_in_failure = (flags & 1) != 0;
    const bool confirm = (flags & 2) != 0;
    const bool terminal = (flags & 4) != 0;
    const auto stale = static_cast<std::uint8_t>(flags >> 3);
    const std::span<const std::uint8_t> input = source.rest();

    // The key and the second line on the heap, holding stale bytes, so that an overrun is
    // caught and a key built from bytes no read delivered shows.
    const auto code = std::make_unique<cipher::line>();
    const auto again = std::make_unique<cipher::line>();
    code->fill(stale);
    again->fill(stale);
    scripted_console con(input, ends_in_failure, terminal);
    const cipher::key_entry got = cipher::getcode(*code, wide, con, confirm ? again.get() : nullptr);
    const expectation e = model_dialog(input, ends_in_failure, wide, confirm, terminal);

    FUZZ_CHECK(got.status == e.status);
    FUZZ_CHECK(con.consumed() == e.consumed);
    FUZZ_CHECK(con.text() == e.text);
    FUZZ_CHECK(con.roles() == e.roles);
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
    // The second buffer is wiped once a line was asked for again, and untouched otherwise.
    const bool asked_again = confirm && got.status != cipher::key_status::end_of_input;
    for (const std::uint8_t b : *again) FUZZ_CHECK(b == (asked_again ? ' ' : stale));
    cipher::wipecode(*code);
    for (const std::uint8_t b : *code) FUZZ_CHECK(b == ' ');
    return 0;
}
