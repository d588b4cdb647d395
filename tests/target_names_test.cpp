#include "run/target_names.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct name_case {
    std::string_view file;
    bool windows;
    std::string_view expected;  // empty: refused
};

constexpr name_case name_cases[] = {
    {"a.txt", false, "a.txt"},
    {"docs/b.txt", false, "b.txt"},
    {"/abs/deep/c", false, "c"},
    {"x/", false, ""},
    {"", false, ""},
    {".", false, ""},
    {"..", false, ""},
    {"d/..", false, ""},
    {"d/.", false, ""},
    {"d/.hidden", false, ".hidden"},
    {"d\\e", false, "d\\e"},
    {"C:x", false, "C:x"},
    {"d\\e", true, "e"},
    {"d/e\\f", true, "f"},
    {"C:x", true, "x"},
    {"c:\\dir\\y.txt", true, "y.txt"},
    {"C:", true, ""},
    {"C:.", true, ""},
    {"x\\", true, ""},
    {"d\\..", true, ""},
    {"1:x", true, "1:x"},
};

TEST(TargetNames, LastComponent) {
    for (const name_case& c : name_cases) {
        EXPECT_EQ(run::last_component(c.file, c.windows), c.expected) << c.file << " windows " << c.windows;
    }
}

TEST(TargetNames, SameName) {
    EXPECT_TRUE(run::same_name("a.txt", "a.txt", false));
    EXPECT_FALSE(run::same_name("A.txt", "a.txt", false));
    EXPECT_TRUE(run::same_name("A.TXT", "a.txt", true));
    EXPECT_FALSE(run::same_name("a.txt", "a.tx", true));
    EXPECT_FALSE(run::same_name("a.txt", "b.txt", true));
}

TEST(TargetNames, NameBeforeKeepsTheSameNamesTogether) {
    EXPECT_FALSE(run::name_before("A.txt", "a.txt", true));
    EXPECT_FALSE(run::name_before("a.txt", "A.txt", true));
    EXPECT_TRUE(run::name_before("A.txt", "a.txt", false));
    EXPECT_TRUE(run::name_before("a", "B", true));
}

}  // namespace
