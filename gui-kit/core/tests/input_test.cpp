/*
 * Pins down the key table and the shortcut rules: key numbers, names that parse back to their key,
 * the text of a shortcut, and which held modifiers satisfy a pattern.
 */
#include "gui/input.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using gui::Key;
using gui::Modifiers;

// Casts plain integers to Key, so reordering or inserting among the first fifteen enumerators
// fails here.
TEST(Keys, TheFirstFifteenKeepTheirNumbers) {
    const char* fixed[] = {"ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Escape", "Tab", "Backspace", "Enter",
                           "Space", "Insert", "Delete", "Home", "End", "PageUp", "PageDown"};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(gui::key_name(Key(i)), fixed[i]) << i;
    EXPECT_EQ(gui::key_symbol_or_name(Key::ArrowDown), "↓");
    EXPECT_EQ(gui::key_symbol_or_name(Key::ArrowLeft), "←");
    EXPECT_EQ(gui::key_symbol_or_name(Key::ArrowRight), "→");
    EXPECT_EQ(gui::key_symbol_or_name(Key::ArrowUp), "↑");
}

TEST(Keys, NamesAreUniqueAndParseBack) {
    std::set<std::string> names;
    for (std::size_t i = 0; i < gui::kKeyCount; ++i) {
        auto name = gui::key_name(Key(i));
        // insert reports false for a name already in the set, which exposes two keys sharing one
        // name.
        EXPECT_TRUE(names.insert(std::string(name)).second) << name;
        EXPECT_EQ(gui::key_from_name(name), Key(i));
    }
    EXPECT_EQ(gui::key_name(Key::F24), "F24");
    EXPECT_EQ(gui::key_name(Key::Num0), "0");
    EXPECT_FALSE(gui::key_from_name("F25").has_value());
}

TEST(Shortcuts, FormatCtrlShiftAltThenTheKey) {
    struct Case {
        Modifiers m;
        Key k;
        const char* text;
    };
    // Modifiers are given in the order alt, ctrl, shift, while the text always puts Ctrl first and
    // Alt last.
    const Case cases[] = {{{false, true, true}, Key::Z, "Ctrl+Shift+Z"},
                          {{false, true, false}, Key::S, "Ctrl+S"},
                          {{true, true, true}, Key::F5, "Ctrl+Shift+Alt+F5"},
                          {{}, Key::Escape, "Escape"}};
    for (const Case& c : cases) EXPECT_EQ(gui::format_shortcut({c.m, c.k}), c.text);
}

TEST(Shortcuts, LogicalMatchingWantsCtrlExactAndShiftAltOnlyWhenAsked) {
    struct Case {
        Modifiers held, pattern;
        bool match;
    };
    const Modifiers none{}, ctrl{false, true, false}, ctrl_shift{false, true, true}, shift{false, false, true},
        ctrl_alt{true, true, false};
    // Extra Shift or Alt is tolerated, so Ctrl+Shift satisfies Ctrl. Extra Ctrl is not: Ctrl held
    // against an empty pattern fails. A modifier the pattern names must be held.
    const Case cases[] = {{ctrl_shift, ctrl, true}, {ctrl, ctrl_shift, false}, {ctrl, none, false},
                          {shift, none, true},      {none, ctrl, false},       {ctrl_alt, ctrl, true},
                          {ctrl, ctrl_alt, false},  {ctrl_shift, ctrl_shift, true}};
    for (const Case& c : cases) {
        // Z is only a filler, because format_shortcut needs a key to print the modifiers.
        SCOPED_TRACE(gui::format_shortcut({c.held, Key::Z}) + " vs " + gui::format_shortcut({c.pattern, Key::Z}));
        EXPECT_EQ(c.held.matches_logically(c.pattern), c.match);
    }
}

}  // namespace
