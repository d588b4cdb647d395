// The password dialog through a scripted console: transcript, key bytes, length, what
// is left unread, and the echo calls around each read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cipher/keyentry.h"
#include "cipher/keyentry_messages.h"

namespace {

using namespace std::string_literals;

const std::string prompt = "\nPlease enter your password\n";
const std::string advice =
    "Insecure password, try a longer one.\n"
    "For security do not use a name or word in any dictionary.\n"
    "For example use something like \"Fuzzy Lemon Kwartz\"\n";
const std::string warning = "Warning: tail of password ignored\n";
const std::string prompt_again = "\nPlease enter your password again\n";
const std::string no_password_again = "Error: the input ended before the password was entered again\n";
const std::string passwords_differ = "Error: the passwords differ\n";
constexpr std::uint8_t mask = 0x6B;

std::string clearing() {
    std::string text;
    for (int n = 0; n < 25; ++n) text += " \n";
    return text;
}

// The number is not padded: a sum of 1,237,005 prints as 5, not 005.
std::string checksum_line(long number) {
    return "The password checksum is " + std::to_string(number) + ".  Please wait ...\n";
}

class scripted_console final : public cipher::console {
public:
    // restarts: positions in input before which the line starts again, as after a stop
    // and continue at the terminal. terminal: showing the input again with a discard
    // drops what is left of the line, up to its line feed, as a terminal does.
    scripted_console(std::string input, bool fails, std::vector<std::size_t> restarts = {}, bool terminal = false)
        : input_(std::move(input)), fails_(fails), restarts_(std::move(restarts)), terminal_(terminal) {}

    int read_byte() override {
        if (output.size() != flushed_) ++reads_before_flush;
        if (!hidden_) ++reads_while_shown;
        if (next_restart_ < restarts_.size() && restarts_[next_restart_] == position_) {
            ++next_restart_;
            return input_restarted;
        }
        if (position_ < input_.size()) return static_cast<unsigned char>(input_[position_++]);
        if (end_ != 0) return end_;
        return fails_ ? input_failed : input_end;
    }
    // What every read past the input gives instead of its end or failure.
    void end_with(int code) { end_ = code; }
    void write(cipher::text_role role, std::string_view text) override {
        if ((text == prompt || text == prompt_again) && !hidden_) ++prompts_while_shown;
        output.append(text);
        // Consecutive texts of one role are one entry.
        if (said.empty() || said.back().first != role) said.emplace_back(role, "");
        said.back().second.append(text);
    }
    void flush() override { flushed_ = output.size(); }
    void hide_input() override {
        if (hidden_) ++hidden_twice;
        hidden_ = true;
    }
    bool show_input(bool discard_pending_input) override {
        hidden_ = false;
        discards.push_back(discard_pending_input);
        if (!terminal_ || !discard_pending_input) return false;
        const std::size_t line_end = input_.find('\n', position_);
        position_ = line_end == std::string::npos ? input_.size() : line_end + 1;
        return true;
    }

    std::size_t consumed() const { return position_; }
    bool hidden() const { return hidden_; }

    std::string output;
    // What was written, by role.
    std::vector<std::pair<cipher::text_role, std::string>> said;
    std::vector<bool> discards;
    int reads_before_flush = 0;
    int reads_while_shown = 0;
    // A prompt before hiding is answered at the shell when the run is in the background.
    int prompts_while_shown = 0;
    int hidden_twice = 0;

private:
    std::string input_;
    bool fails_;
    std::vector<std::size_t> restarts_;
    bool terminal_;
    int end_ = 0;
    std::size_t next_restart_ = 0;
    std::size_t position_ = 0;
    std::size_t flushed_ = 0;
    bool hidden_ = false;
};

// Never 0, 10 or 13; half of them 128 or more, so that a signed byte would show.
std::string characters(int count) {
    std::string text;
    for (int n = 0; n < count; ++n) text += static_cast<char>(33 + (n * 37) % 200);
    return text;
}

// Each byte is weighted by its index, a closing line feed included, so byte 0 adds nothing. The
// sum is reduced only at the end; the longest line, 99 bytes, stays far below the range of long.
long checksum_of(const std::string& password) {
    long sum = 0;
    for (std::size_t n = 0; n < password.size(); ++n) sum += static_cast<long>(n) * static_cast<unsigned char>(password[n]);
    return sum % 1000;
}

// The line is repeated to fill the key: the first copy plain, later copies masked once from the
// plain byte. For "abcdefghi\n", key[0] is 'a' (0x61) and key[10] and key[20] are both 0x61 ^ 0x6B
// = 0x0A. The password must not be empty, as its size is a divisor.
cipher::line key_of(const std::string& password) {
    cipher::line key{};
    for (std::size_t n = 0; n < key.size(); ++n) {
        const auto b = static_cast<std::uint8_t>(password[n % password.size()]);
        key[n] = n < password.size() ? b : static_cast<std::uint8_t>(b ^ mask);
    }
    return key;
}

cipher::line spaces() {
    cipher::line key{};
    key.fill(32);
    return key;
}

// None of these bytes is a space, so a byte that getcode or wipecode fails to overwrite shows up
// against spaces().
cipher::line garbage() {
    cipher::line key{};
    for (std::size_t n = 0; n < key.size(); ++n) key[n] = static_cast<std::uint8_t>(0xC0 + n % 7);
    return key;
}

// discards drives the expected transcript as well as the echo check, so its length must equal the
// number of attempts, refused ones included.
struct key_case {
    const char* name;
    std::string input;
    bool read_fails;  // the input ends in a read failure instead of its end
    std::int16_t wide;
    std::vector<bool> discards;  // one per attempt: was the line cut at 99 bytes
    std::string password;        // bytes 0..clen-1 of the accepted line; empty when none is accepted
    std::size_t consumed;        // bytes of input read
};

// Each attempt prints the prompt, and each but the last is followed by the advice. A short line
// cut off by the end of input counts as refused, so "abc" alone gives prompt, advice, prompt and
// then the no-password message.
std::string transcript_of(const key_case& c) {
    std::string text;
    for (std::size_t a = 0; a < c.discards.size(); ++a) {
        text += prompt;
        if (a + 1 < c.discards.size()) text += advice;
    }
    if (c.password.empty()) return text + std::string(cipher::messages::no_password);
    text += clearing();
    // Only a line longer than wide is warned about: 11 bytes at width 11 pass silently, at width
    // 10 they do not.
    if (static_cast<int>(c.password.size()) > c.wide) text += warning;
    return text + checksum_line(checksum_of(c.password));
}

// These must stay above key_cases: objects in one file are initialised in order of definition, and
// the table copies the strings while it is built.
const std::string c98 = characters(98);
const std::string c99 = characters(99);
const std::string c120 = characters(120);

// The line feed counts towards the length, so nine letters make 10 bytes and pass while eight make
// 9 and are refused. 98 characters and a line feed just fit into 99 bytes; 99 characters fill
// them, so the line is cut and its line feed stays unread. Carriage returns are consumed but not
// kept, and a zero byte ends the password although the rest of the line is still read: 16 bytes
// consumed, 12 kept.
const key_case key_cases[] = {
    {"nine characters", "abcdefghi\n", false, 100, {false}, "abcdefghi\n", 10},
    {"eight characters refused", "abcdefgh\nabcdefghi\n", false, 100, {false, false}, "abcdefghi\n", 19},
    {"ten characters", "abcdefghij\n", false, 100, {false}, "abcdefghij\n", 11},
    {"98 characters", c98 + "\n", false, 100, {false}, c98 + "\n", 99},
    {"99 characters", c99 + "\n", false, 100, {true}, c99, 99},
    {"120 characters", c120 + "\n", false, 100, {true}, c120.substr(0, 99), 99},
    {"empty line refused", "\n0123456789\n", false, 100, {false, false}, "0123456789\n", 12},
    {"carriage returns dropped", "abcde\rfghij\r\n", false, 100, {false}, "abcdefghij\n", 13},
    {"ten characters, no line feed, end of input", "abcdefghij", false, 100, {false}, "abcdefghij", 10},
    {"zero byte inside", "abcdefghijkl\0mn\n"s, false, 100, {false}, "abcdefghijkl", 16},
    {"zero byte leaves too few", "abc\0defghijkl\n"s, false, 100, {false, false}, "", 14},
    {"clen equal to wide", "abcdefghij\n", false, 11, {false}, "abcdefghij\n", 11},
    {"clen one past wide", "abcdefghij\n", false, 10, {false}, "abcdefghij\n", 11},
    {"98 characters, wide 32", c98 + "\n", false, 32, {false}, c98 + "\n", 99},
    {"several refused", "\nshort\nabcdefgh\n\r\nabcdefghijklmnop\nrest\n", false, 100,
     {false, false, false, false, false}, "abcdefghijklmnop\n", 35},
    {"end of input at once", "", false, 100, {false}, "", 0},
    {"end of input after a refused attempt", "abc\n", false, 100, {false, false}, "", 4},
    {"end of input inside a short line", "abc", false, 100, {false, false}, "", 3},
    {"read failure at once", "", true, 100, {false}, "", 0},
    {"read failure after a refused attempt", "short\n", true, 100, {false, false}, "", 6},
};

// What every dialog leaves: no read before its output went out or with echo on, the
// terminal hidden once and shown again, and the key of the accepted line (its length
// as clen), or spaces once it ended without one (with the status `refused`).
void expect_dialog_ended(const scripted_console& con, const cipher::key_entry& result, const cipher::line& code,
                         const std::string& password,
                         cipher::key_status refused = cipher::key_status::end_of_input) {
    EXPECT_EQ(con.reads_before_flush, 0) << "a read while output was unflushed";
    EXPECT_EQ(con.reads_while_shown, 0) << "a read with echo on";
    EXPECT_EQ(con.prompts_while_shown, 0) << "a prompt before the input was hidden";
    EXPECT_EQ(con.hidden_twice, 0);
    EXPECT_FALSE(con.hidden()) << "echo left off";
    if (password.empty()) {
        EXPECT_EQ(result.status, refused);
        EXPECT_EQ(result.clen, 0);
        EXPECT_EQ(code, spaces());
    } else {
        EXPECT_EQ(result.status, cipher::key_status::accepted);
        EXPECT_EQ(result.clen, static_cast<std::int16_t>(password.size()));
        EXPECT_EQ(code, key_of(password));
    }
}

TEST(getcode, dialog_table) {
    for (const key_case& c : key_cases) {
        SCOPED_TRACE(c.name);
        scripted_console con(c.input, c.read_fails);
        // The key starts as garbage so that the comparison proves getcode wrote the whole of it,
        // also when no password was accepted.
        cipher::line code = garbage();
        const cipher::key_entry result = cipher::getcode(code, c.wide, con);

        EXPECT_EQ(con.output, transcript_of(c));
        EXPECT_EQ(con.discards, c.discards);
        EXPECT_EQ(con.consumed(), c.consumed);
        expect_dialog_ended(con, result, code, c.password);
    }
}

// The line being typed starts again: the prompt again, the terminal still hidden, and
// only what follows is the line.
TEST(getcode, restarted_line_table) {
    // The output is given in full because transcript_of cannot derive it: a restart adds a prompt
    // but no entry in discards.
    struct restart_case {
        const char* name;
        std::string input;
        std::vector<std::size_t> restarts;
        std::string output;
        std::vector<bool> discards;
        std::string password;  // empty when none is accepted
    };
    const std::string accepted = clearing() + checksum_line(checksum_of("abcdefghij\n"));
    // Restart positions count from the start of the whole input: in "short\nFuzzyabcdefghij\n", 11
    // is 6 bytes of refused line plus the 5 of "Fuzzy". In the long line the restart at 50 leaves
    // 70 characters and a line feed, 71 bytes, so nothing is cut. The dropped bytes are not a
    // refused attempt and bring no advice.
    const restart_case table[] = {
        {"before the first byte", "abcdefghij\n", {0}, prompt + prompt + accepted, {false}, "abcdefghij\n"},
        {"inside the line", "Fuzzyabcdefghij\n", {5}, prompt + prompt + accepted, {false}, "abcdefghij\n"},
        {"twice", "Fuabcdefghij\n", {1, 2}, prompt + prompt + prompt + accepted, {false}, "abcdefghij\n"},
        {"after a refused attempt", "short\nFuzzyabcdefghij\n", {11}, prompt + advice + prompt + prompt + accepted,
         {false, false}, "abcdefghij\n"},
        {"inside a long line: the new one is not cut", c120 + "\n", {50},
         prompt + prompt + clearing() + checksum_line(checksum_of(c120.substr(50) + "\n")), {false},
         c120.substr(50) + "\n"},
        {"then the input ends", "Fuzzy", {5}, prompt + prompt + std::string(cipher::messages::no_password), {false},
         ""},
    };
    for (const restart_case& c : table) {
        SCOPED_TRACE(c.name);
        scripted_console con(c.input, false, c.restarts);
        cipher::line code = garbage();
        const cipher::key_entry result = cipher::getcode(code, 100, con);
        EXPECT_EQ(con.output, c.output);
        EXPECT_EQ(con.discards, c.discards);
        EXPECT_EQ(con.consumed(), c.input.size());
        expect_dialog_ended(con, result, code, c.password);
    }
}

// --confirm: the accepted line is asked for again, after its own prompt, and compared
// with the first as both were stored. The second buffer is wiped whatever the outcome.
TEST(getcode, confirmation_table) {
    struct confirm_case {
        const char* name;
        std::string input;
        bool read_fails;
        std::vector<std::size_t> restarts;
        bool terminal;
        std::vector<bool> discards;  // one per line read
        std::string output;
        cipher::key_status status;
        std::string password;  // the key's line; empty unless accepted
        std::size_t consumed;
    };
    const auto accepted = [](const std::string& password) {
        return clearing() + checksum_line(checksum_of(password));
    };
    const std::string both = prompt + prompt_again;
    const std::string line = "abcdefghij\n";
    using cipher::key_status;
    const confirm_case table[] = {
        {"the same line", line + line, false, {}, false, {false, false}, both + accepted(line), key_status::accepted,
         line, 22},
        {"a different line", line + "abcdefghik\n", false, {}, false, {false, false}, both + passwords_differ,
         key_status::confirmation_differs, "", 22},
        {"no second line", line, false, {}, false, {false, false}, both + no_password_again,
         key_status::confirmation_missing, "", 11},
        {"a first line without its line feed: nothing is left", "abcdefghij", false, {}, false, {false, false},
         both + no_password_again, key_status::confirmation_missing, "", 10},
        {"a read failure inside the second line", line + "abcde", true, {}, false, {false, false},
         both + no_password_again, key_status::confirmation_missing, "", 16},
        {"a short first line, then the accepted line twice", "short\n" + line + line, false, {}, false,
         {false, false, false}, prompt + advice + both + accepted(line), key_status::accepted, line, 28},
        {"a short first line, then one accepted line only", "short\n" + line, false, {}, false,
         {false, false, false}, prompt + advice + both + no_password_again, key_status::confirmation_missing, "",
         17},
        {"a short second line is a mismatch", line + "short\n", false, {}, false, {false, false},
         both + passwords_differ, key_status::confirmation_differs, "", 17},
        {"carriage returns dropped before the comparison", "abcde\rfghij\r\n" + line, false, {}, false,
         {false, false}, both + accepted(line), key_status::accepted, line, 24},
        {"the line feed is compared", line + "abcdefghij", false, {}, false, {false, false}, both + passwords_differ,
         key_status::confirmation_differs, "", 21},
        {"bytes past a zero byte are compared", "abcdefghijkl\0mn\nabcdefghijkl\0xy\n"s, false, {}, false,
         {false, false}, both + passwords_differ, key_status::confirmation_differs, "", 32},
        {"a cut first line: its rest skipped, the same long line again", c120 + "\n" + c120 + "\n", false, {},
         false, {true, true}, both + accepted(c99), key_status::accepted, c99, 121 + 99},
        {"a cut first line: its rest skipped, its 99 bytes again", c120 + "\n" + c99 + "\n", false, {}, false,
         {true, true}, both + accepted(c99), key_status::accepted, c99, 121 + 99},
        {"a cut first line, then 98 of its bytes", c120 + "\n" + c98 + "\n", false, {}, false, {true, false},
         both + passwords_differ, key_status::confirmation_differs, "", 121 + 99},
        {"a cut first line, then the end inside its rest", c120, false, {}, false, {true, false},
         both + no_password_again, key_status::confirmation_missing, "", 120},
        {"a cut first line on a terminal: the rest went with the discard", c120 + "\n" + c120 + "\n", false, {},
         true, {true, true}, both + accepted(c99), key_status::accepted, c99, 242},
        {"a restart inside the second line", line + "Fuzzy" + line, false, {16}, false, {false, false},
         both + prompt_again + accepted(line), key_status::accepted, line, 27},
        {"a restart before the second line", line + line, false, {11}, false, {false, false},
         both + prompt_again + accepted(line), key_status::accepted, line, 22},
        {"a restart inside the second line, then the end", line + "Fuzzy", false, {16}, false, {false, false},
         both + prompt_again + no_password_again, key_status::confirmation_missing, "", 16},
    };
    for (const confirm_case& c : table) {
        SCOPED_TRACE(c.name);
        scripted_console con(c.input, c.read_fails, c.restarts, c.terminal);
        cipher::line code = garbage();
        cipher::line again = garbage();
        const cipher::key_entry result = cipher::getcode(code, 100, con, &again);
        EXPECT_EQ(con.output, c.output);
        EXPECT_EQ(con.discards, c.discards);
        EXPECT_EQ(con.consumed(), c.consumed);
        expect_dialog_ended(con, result, code, c.password, c.status);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(again, spaces()) << "the second line left in memory";
    }
}

// A terminal that another job has, which the run cannot take: the read fails with its
// own message, for the first line or the second, what was read wiped.
TEST(getcode, terminal_of_another_job_table) {
    struct unread_case {
        const char* name;
        std::string input;  // then the read that fails
        bool confirmed;
        std::string output;
    };
    const std::string not_foreground(cipher::messages::not_foreground);
    const std::string line = "abcdefghij\n";
    const unread_case table[] = {
        {"at once", "", false, prompt + not_foreground},
        {"inside the line", "abcdefghij", false, prompt + not_foreground},
        {"after a refused attempt", "short\n", false, prompt + advice + prompt + not_foreground},
        {"inside the second line", line + "abc", true, prompt + prompt_again + not_foreground},
        {"before the second line", line, true, prompt + prompt_again + not_foreground},
    };
    for (const unread_case& c : table) {
        SCOPED_TRACE(c.name);
        scripted_console con(c.input, false);
        con.end_with(cipher::console::input_not_foreground);
        cipher::line code = garbage();
        cipher::line again = garbage();
        const cipher::key_entry result = cipher::getcode(code, 100, con, c.confirmed ? &again : nullptr);
        EXPECT_EQ(con.output, c.output);
        EXPECT_EQ(con.consumed(), c.input.size());
        expect_dialog_ended(con, result, code, "", cipher::key_status::not_foreground);
        EXPECT_EQ(again, c.confirmed ? spaces() : garbage());
    }
}

// The tail warning and the checksum come after the second line, and only once.
TEST(getcode, confirmation_then_tail_warning) {
    scripted_console con("abcdefghi\nabcdefghi\n", false);
    cipher::line code{};
    cipher::line again{};
    ASSERT_EQ(cipher::getcode(code, 9, con, &again).status, cipher::key_status::accepted);
    EXPECT_EQ(con.output, prompt + prompt_again + clearing() + warning + checksum_line(786));
}

TEST(getcode, exact_transcript_with_tail_warning) {
    // Nine letters and the line feed make 10 bytes, one more than the width of 9 passed below,
    // which brings out the warning. The expected text is spelled out, so a mistake shared by the
    // helpers cannot hide here.
    scripted_console con("abcdefghi\n", false);
    cipher::line code{};
    cipher::getcode(code, 9, con);
    // 97*0 + 98*1 + ... + 105*8 + 10*9 = 3786
    EXPECT_EQ(con.output,
              "\nPlease enter your password\n"
              " \n \n \n \n \n \n \n \n \n \n \n \n \n \n \n \n \n \n \n \n \n \n \n \n \n"
              "Warning: tail of password ignored\n"
              "The password checksum is 786.  Please wait ...\n");
}

// Each text says what it is, so that a console can show some and not others.
TEST(getcode, role_of_each_text) {
    using role = cipher::text_role;
    using said_list = std::vector<std::pair<role, std::string>>;
    struct role_case {
        const char* name;
        std::string input;
        bool confirmed;
        std::vector<std::size_t> restarts;
        said_list said;
    };
    const std::string line = "abcdefghij\n";
    const std::string longer = "abcdefghijklmn\n";
    const role_case table[] = {
        {"short, then accepted past the width, confirmed", "short\n" + longer + longer, true, {},
         {{role::prompt, prompt},
          {role::advice, advice},
          {role::prompt, prompt + prompt_again},
          {role::clearing, clearing()},
          {role::tail_warning, warning},
          {role::checksum, checksum_line(checksum_of(longer))}}},
        {"asked again after a restart", line, false, {0}, {{role::prompt, prompt + prompt},
                                                             {role::clearing, clearing()},
                                                             {role::checksum, checksum_line(checksum_of(line))}}},
        {"no password", "short\n", false, {}, {{role::prompt, prompt},
                                               {role::advice, advice},
                                               {role::prompt, prompt},
                                               {role::ending, std::string(cipher::messages::no_password)}}},
        {"the lines differ", line + "abcdefghik\n", true, {}, {{role::prompt, prompt + prompt_again},
                                                              {role::ending, passwords_differ}}},
        {"no second line", line, true, {}, {{role::prompt, prompt + prompt_again},
                                            {role::ending, no_password_again}}},
    };
    for (const role_case& c : table) {
        SCOPED_TRACE(c.name);
        scripted_console con(c.input, false, c.restarts);
        cipher::line code{};
        cipher::line again{};
        cipher::getcode(code, 12, con, c.confirmed ? &again : nullptr);
        EXPECT_EQ(con.said, c.said);
    }
}

// The 30-byte example: copies 2 and 3 each masked once, the partial copy 4 as well.
TEST(getcode, extension_of_a_30_byte_line) {
    const std::string line = characters(29) + "\n";
    scripted_console con(line, false);
    cipher::line code{};
    ASSERT_EQ(cipher::getcode(code, 100, con).clen, 30);
    for (int n = 0; n < 30; ++n) EXPECT_EQ(code[n], static_cast<std::uint8_t>(line[n])) << n;
    // Copies 2, 3 and 4 are all compared with the first one, not with their neighbour. Byte 0 is
    // 33, so bytes 30, 60 and 90 are all 33 ^ 0x6B = 74; masking copy 2 again would bring back 33
    // at byte 60.
    for (int n = 30; n < 60; ++n) EXPECT_EQ(code[n], code[n - 30] ^ 0x6B) << n;
    for (int n = 60; n < 90; ++n) EXPECT_EQ(code[n], code[n - 60] ^ 0x6B) << n;
    for (int n = 90; n < 100; ++n) EXPECT_EQ(code[n], code[n - 90] ^ 0x6B) << n;
}

TEST(getcode, checksum_values) {
    struct checksum_case {
        const char* name;
        std::string input;
        long number;
    };
    // Bytes of 255 would count as -1 if treated as signed. The 120-byte input is cut to 99, so its
    // weights run from 0 to 98 and add up to 4851.
    const checksum_case table[] = {
        {"nine letters", "abcdefghi\n", 786},
        {"98 bytes 255: 255 * 4753 + 98 * 10 = 1,212,995", std::string(98, '\xff') + "\n", 995},
        {"99 bytes 255, the largest sum: 255 * 4851 = 1,237,005", std::string(120, '\xff') + "\n", 5},
    };
    for (const checksum_case& c : table) {
        SCOPED_TRACE(c.name);
        scripted_console con(c.input, false);
        cipher::line code{};
        cipher::getcode(code, 100, con);
        // Picks out the last line: the search starts before the final line feed, finds the one
        // that ends the line above, and takes what follows it.
        EXPECT_EQ(con.output.substr(con.output.rfind('\n', con.output.size() - 2) + 1), checksum_line(c.number));
    }
}

TEST(getcode, lines_differing_in_the_first_byte_share_the_checksum) {
    auto run = [](const std::string& input) {
        scripted_console con(input, false);
        cipher::line code{};
        cipher::getcode(code, 100, con);
        return std::pair(con.output, code);
    };
    const auto [first_output, first_key] = run("Xbcdefghijk\n");
    const auto [second_output, second_key] = run("Ybcdefghijk\n");
    // Changing byte 1 from 'b' (98) to 'X' (88) lowers the sum by 10, so the printed number must
    // differ, whereas byte 0 has weight 0 and can change unseen.
    const auto [third_output, third_key] = run("XXcdefghijk\n");
    EXPECT_EQ(first_output, second_output);
    EXPECT_NE(first_key, second_key);
    EXPECT_NE(first_output, third_output) << "byte 1 has weight 1";
}

TEST(wipecode, sets_every_byte_to_a_space) {
    cipher::line code = garbage();
    cipher::wipecode(code);
    EXPECT_EQ(code, spaces());
}

}  // namespace
