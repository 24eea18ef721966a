// Menus under input they must survive: no enabled rows, a hover target that turns disabled in
// the very pass it is switched to, and long random pointer and key streams over the bar.
#include <gtest/gtest.h>

#include <string>

#include "dravo/menu/menu_bar.hpp"
#include "dravo/menu/pass_queries.hpp"
#include "gui/interaction.hpp"
#include "gui/popup.hpp"
#include "menu_fixture.hpp"
#include "rhythm/humanize_hash.hpp"

namespace {

using gui::Key;
using menu_test::MenuFixture;

TEST(MenuBadInput, AMenuWithNoEnabledRowsKeepsItsPendingFocusAndMovesNothing) {
    MenuFixture f;
    f.scene.file_rows_enabled = false;
    f.click("File").key(Key::Escape);
    ASSERT_EQ(f.focused(), "File");
    f.key(Key::ArrowUp);  // opens at the last row, of which there is none
    ASSERT_TRUE(f.shown("New"));
    const gui::Id popup = f.node("File")->id.with("popup");
    EXPECT_EQ(dravo::read_menu_navigation(f.h.ctx(), popup)->initial_focus, dravo::kFocusLast);
    EXPECT_EQ(f.focused(), "File");
    f.key(Key::Home).key(Key::End);
    EXPECT_EQ(f.focused(), "File");
    EXPECT_EQ(dravo::read_menu_navigation(f.h.ctx(), popup)->initial_focus, dravo::kFocusLast);
    // Rows that come back take the waiting request.
    f.scene.file_rows_enabled = true;
    f.h.frame();
    f.h.run_until_idle();
    EXPECT_EQ(f.focused(), "Metronome");
}

TEST(MenuBadInput, AHoverTargetDisabledInTheSamePassDoesNotOpen) {
    MenuFixture f;
    f.click("File");
    const gui::Vec2 edit = f.node("Edit")->rect.center();
    f.h.move(edit.x, edit.y);
    f.scene.edit_enabled = false;
    f.h.frame();
    f.h.run_until_idle();
    EXPECT_FALSE(f.shown("Undo"));
    EXPECT_TRUE(f.shown("New"));
}

// With a toolkit that could run a second pass, the switch is made at the start of the pass and
// undone, with a discarded pass, when its target turns out disabled.
TEST(MenuBadInput, ASwitchAtTheStartOfAPassIsUndoneWhenItsTargetTurnsDisabled) {
    MenuFixture f;
    f.click("File");
    f.key(Key::ArrowDown);
    ASSERT_EQ(f.focused(), "New");
    const gui::Vec2 edit = f.node("Edit")->rect.center();
    dravo::set_menu_pass_override(f.h.ctx(), dravo::MenuPassQueries{.max_passes = 2});
    f.h.move(edit.x, edit.y);
    f.scene.edit_enabled = false;
    const gui::FrameOutput& out = f.h.frame();
    const std::vector<std::string> reasons = out.discard_reasons;
    dravo::set_menu_pass_override(f.h.ctx(), std::nullopt);
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), "menu hover target became disabled this pass"), reasons.end());
    const gui::Id file_popup = f.node("File")->id.with("popup");
    EXPECT_TRUE(gui::is_popup_open(f.h.ctx(), file_popup));
    f.h.run_until_idle();
    EXPECT_TRUE(f.shown("New"));
    EXPECT_FALSE(f.shown("Undo"));
    EXPECT_EQ(f.focused(), "New");  // the deferred focus went back to where it was
}

TEST(MenuBadInput, ASwitchAtTheStartOfAPassOpensAnEnabledTargetAtOnce) {
    MenuFixture f;
    f.click("File");
    const gui::Vec2 edit = f.node("Edit")->rect.center();
    dravo::set_menu_pass_override(f.h.ctx(), dravo::MenuPassQueries{.max_passes = 2});
    f.h.move(edit.x, edit.y);
    f.h.frame();
    dravo::set_menu_pass_override(f.h.ctx(), std::nullopt);
    EXPECT_TRUE(f.shown("Undo"));
    EXPECT_FALSE(f.shown("New"));
}

// Random pointer motion, clicks and menu keys over the bar and its menus. After every frame:
// the harness finds nothing wrong with the output, at most one top-level menu is showing, and
// keyboard focus never rests on a disabled row.
TEST(MenuBadInput, RandomStreamsNeverOpenTwoMenusOrFocusADisabledRow) {
    constexpr int kEvents = 10000;
    constexpr std::uint64_t kSeed = 71;
    const std::uint64_t tag = rhythm::stream_tag("MENU");
    MenuFixture f;
    const Key keys[] = {Key::ArrowDown, Key::ArrowUp, Key::ArrowLeft, Key::ArrowRight, Key::Home,
                        Key::End,       Key::Escape,  Key::Enter,     Key::Space};
    int frames = 0;
    for (int i = 0; i < kEvents; ++i) {
        const auto draw = [&](std::uint64_t k) { return rhythm::splitmix64_mix(kSeed ^ (std::uint64_t(i) * 8 + k) ^ tag); };
        const std::uint64_t what = draw(0) % 10;
        if (what < 4) {
            // Over the bar and the menus hanging from it, sometimes outside.
            f.h.move(float(draw(1) % 700), float(draw(2) % 360));
        } else if (what < 6) {
            f.h.press().release();
        } else if (what == 6) {
            f.scene.edit_enabled = draw(3) % 4 != 0;
        } else {
            f.h.key(keys[draw(4) % std::size(keys)]);
        }
        if (draw(5) % 3 != 0) continue;  // several events may share a frame
        f.h.frame();
        ++frames;
        ASSERT_TRUE(f.h.problems().empty()) << "event " << i << ": " << f.h.problems().front();
        const int menus = int(f.shown("New")) + int(f.shown("Undo")) + int(f.shown("Compare takes"));
        ASSERT_LE(menus, 1) << "event " << i;
        ASSERT_NE(f.focused(), "Save") << "event " << i;
        const auto focus = f.h.ctx().interaction().focused();
        if (!f.scene.edit_enabled && focus) {
            const gui::AccessNode* undo = f.node("Undo");
            ASSERT_FALSE(undo && undo->id == *focus && !undo->info.enabled) << "event " << i;
        }
    }
    EXPECT_GT(frames, kEvents / 4);
}

}  // namespace
