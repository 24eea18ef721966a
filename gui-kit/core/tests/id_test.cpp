#include "gui/id.hpp"

#include <cstdint>
#include <set>

#include <gtest/gtest.h>

namespace {

// Values worked out independently (a few lines of Python over FNV-1a 64 and the MurmurHash3
// finaliser). They key saved memory entries, so they may never change.
TEST(Id, ValuesArePinned) {
    struct Case {
        const char* what;
        gui::Id id;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"empty text", gui::Id::from(""), 0xefd01f60ba992926ULL},
        {"dravo-theme", gui::Id::from("dravo-theme"), 0x628fd0f0b326f869ULL},
        {"root", gui::Id::from("root"), 0xdd19ac5627f24c26ULL},
        {"tuple (a, bc)", gui::Id::from("a", "bc"), 0x300bffd2a90ecf20ULL},
        {"tuple (ab, c)", gui::Id::from("ab", "c"), 0x7b4209eccab7f7c3ULL},
        {"modal with text", gui::Id::from("modal").with("scrim-armed"), 0x04ac78f739117aa6ULL},
        {"list with number", gui::Id::from("list").with(std::uint64_t{7}), 0x6c275e1339cac52bULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.id.value(), c.expected);
    }
    EXPECT_EQ(gui::Id::from("dravo-theme").folded(), 0xd1a92899u);
}

TEST(Id, TextAndNumberSaltsStayApart) {
    gui::Id base = gui::Id::from("row");
    EXPECT_NE(base.with("7"), base.with(std::uint64_t{7}));
    EXPECT_NE(gui::Id::from("ab"), gui::Id::from("a", "b"));
    std::set<std::uint64_t> seen;
    for (std::uint64_t i = 0; i < 10000; ++i) seen.insert(base.with(i).value());
    EXPECT_EQ(seen.size(), 10000u);
}

TEST(Id, FoldedIsNeverZero) {
    // 0 means "no id" to ImGui; an id whose halves cancel must still fold to something else.
    EXPECT_EQ(gui::Id(0x1234567812345678ULL).folded(), 1u);
    EXPECT_EQ(gui::Id(0).folded(), 1u);
    EXPECT_EQ(gui::Id(0x0000000100000000ULL).folded(), 1u);
}

}  // namespace
