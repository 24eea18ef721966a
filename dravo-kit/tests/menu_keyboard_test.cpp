// Menu keyboard navigation and the menu bar, driven through the harness as a user would: open,
// walk, switch and close menus by keys and by the pointer, and check where focus lands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravo/menu/menu_bar.hpp"
#include "dravo/menu/pass_queries.hpp"
#include "gui/interaction.hpp"
#include "gui/popup.hpp"
#include "menu_fixture.hpp"

namespace {

using gui::Key;
using menu_test::MenuFixture;

// One key press and the focus it must lead to.
struct KeyStep {
    Key key;
    const char* focused;  // the label holding focus afterwards
};

// Feeds the keys one at a time, letting the interface go idle after each, so a step starts from
// the focus the previous one left. A wrong step is reported by its index and the walk goes on,
// which means later failures may just follow from the first.
void walk(MenuFixture& f, const std::vector<KeyStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        f.key(steps[i].key);
        EXPECT_EQ(f.focused(), steps[i].focused);
    }
}

// Rows of File: New, Open, Recent (submenu), Save (disabled), Delete take, Reset settings,
// Metronome.
TEST(MenuKeyboard, ArrowsWrapAndHomeEndJumpOverDisabledRows) {
    MenuFixture f;
    f.open_file_by_keyboard();
    ASSERT_EQ(f.focused(), "New");
    // Starts on New, the first row, so the opening ArrowUp has to wrap to the last row and the
    // ArrowDown after it has to wrap back.
    walk(f, {{Key::ArrowUp, "Metronome"},
             {Key::ArrowDown, "New"},
             {Key::ArrowDown, "Open"},
             {Key::ArrowDown, "Recent"},
             {Key::ArrowDown, "Delete take"},  // Save is disabled
             {Key::ArrowUp, "Recent"},
             {Key::End, "Metronome"},
             {Key::Home, "New"}});
    EXPECT_TRUE(f.shown("New"));
    // Moving focus over rows must not choose any of them.
    EXPECT_TRUE(f.scene.chosen.empty());
}

TEST(MenuKeyboard, BarKeysOpenAMenuAtItsFirstOrLastRow) {
    struct Case {
        Key key;
        const char* focused;
    };
    for (const Case& c : {Case{Key::ArrowUp, "Metronome"}, Case{Key::ArrowDown, "New"}, Case{Key::Enter, "New"},
                          Case{Key::Space, "New"}}) {
        SCOPED_TRACE(gui::key_name(c.key));
        // A fresh scene for each key, so that no case inherits the focus or open menu of the one
        // before.
        MenuFixture f;
        f.click("File").key(Key::Escape);  // closed again, focus on its button
        ASSERT_EQ(f.focused(), "File");
        ASSERT_FALSE(f.shown("New"));
        f.key(c.key);
        EXPECT_TRUE(f.shown("New"));
        EXPECT_EQ(f.focused(), c.focused);
    }
}

TEST(MenuKeyboard, ArrowRightAndLeftMoveBetweenTopLevelMenus) {
    MenuFixture f;
    f.open_file_by_keyboard();
    // Focus sits on a plain row, so ArrowRight has no submenu to open and goes to the next
    // top-level menu instead.
    f.key(Key::ArrowRight);
    EXPECT_FALSE(f.shown("New"));
    EXPECT_TRUE(f.shown("Undo"));
    EXPECT_EQ(f.focused(), "Undo");
    f.key(Key::ArrowRight);
    EXPECT_EQ(f.focused(), "Compare takes");
    // From the last menu ArrowRight wraps to File, whose button was drawn already: its menu
    // opens in the next frame.
    f.h.key(Key::ArrowRight);
    // Single frames are run here because the fixture's key() goes on until idle and would hide the
    // frame in which File is not open yet.
    f.h.frame();
    EXPECT_FALSE(f.shown("New"));
    f.h.frame();
    EXPECT_TRUE(f.shown("New"));
    EXPECT_FALSE(f.shown("Compare takes"));
    f.h.run_until_idle();
    EXPECT_TRUE(f.shown("New"));
    EXPECT_EQ(f.focused(), "New");
    // ArrowLeft in a top-level menu opens the previous one, wrapping.
    f.key(Key::ArrowLeft);
    EXPECT_EQ(f.focused(), "Compare takes");
}

// Escape leaves focus on the File button with its menu closed. From there the arrows move focus
// along the bar, and the first ArrowLeft from File wraps to View.
TEST(MenuKeyboard, FocusedBarButtonsWrapWithArrowsAndKeepTheMenuOpenState) {
    MenuFixture f;
    f.click("File").key(Key::Escape);
    walk(f, {{Key::ArrowRight, "Edit"}, {Key::ArrowRight, "View"}, {Key::ArrowRight, "File"}, {Key::ArrowLeft, "View"}});
    EXPECT_FALSE(f.shown("Compare takes"));  // closed menus stay closed
}

TEST(MenuKeyboard, SubmenuOpensWithArrowRightAndArrowLeftClosesOnlyIt) {
    MenuFixture f;
    f.open_file_by_keyboard();
    // From New, two steps down: Open, then Recent.
    f.key(Key::ArrowDown).key(Key::ArrowDown);
    ASSERT_EQ(f.focused(), "Recent");
    f.key(Key::ArrowRight);
    EXPECT_TRUE(f.shown("take-1"));
    EXPECT_EQ(f.focused(), "take-1");
    // Wrapping stays within the submenu's own three rows and does not spill into File.
    walk(f, {{Key::ArrowUp, "take-3"}, {Key::ArrowDown, "take-1"}});
    // ArrowLeft means something else one level up, where it switches to the previous top-level
    // menu; here it has to stop at the submenu and hand focus back to its button.
    f.key(Key::ArrowLeft);
    EXPECT_FALSE(f.shown("take-1"));
    EXPECT_TRUE(f.shown("New"));
    EXPECT_EQ(f.focused(), "Recent");
    // Enter on the submenu button opens it too, at its first row.
    f.key(Key::Enter);
    EXPECT_TRUE(f.shown("take-1"));
    EXPECT_EQ(f.focused(), "take-1");
}

// Each Escape peels off one level and returns focus to the button that opened it: take-1 to
// Recent, then New to File.
TEST(MenuKeyboard, EscapeClosesTheInnermostMenuOnly) {
    MenuFixture f;
    f.open_file_by_keyboard();
    f.key(Key::ArrowDown).key(Key::ArrowDown).key(Key::ArrowRight);
    ASSERT_TRUE(f.shown("take-1"));
    f.key(Key::Escape);
    EXPECT_FALSE(f.shown("take-1"));
    EXPECT_TRUE(f.shown("New"));
    EXPECT_EQ(f.focused(), "Recent");
    f.key(Key::Escape);
    EXPECT_FALSE(f.shown("New"));
    EXPECT_EQ(f.focused(), "File");
}

TEST(MenuKeyboard, ASubmenuClosedByKeyStaysClosedUntilThePointerMoves) {
    MenuFixture f;
    f.open_file_by_keyboard();
    f.key(Key::ArrowDown).key(Key::ArrowDown).key(Key::ArrowRight);
    ASSERT_TRUE(f.shown("take-1"));
    // The pointer comes to rest on the submenu's button, then ArrowLeft closes the submenu.
    f.hover("Recent");
    ASSERT_TRUE(f.shown("take-1"));
    f.key(Key::ArrowLeft);
    EXPECT_FALSE(f.shown("take-1"));
    // The pointer still lies on Recent in these frames. Hover by itself would open the submenu
    // again, so the close by key has to be remembered while the pointer is still.
    for (int i = 0; i < 3; ++i) f.h.frame();
    EXPECT_FALSE(f.shown("take-1"));
    const gui::Vec2 at = f.node("Recent")->rect.center();
    // Two points are enough to count as motion and keep the pointer on the same row, so hover may
    // open the submenu again.
    f.h.move(at.x + 2, at.y);
    f.h.run_until_idle();
    EXPECT_TRUE(f.shown("take-1"));
}

TEST(MenuKeyboard, AKeyboardOpenedSubmenuStaysOpenUnderAStillPointer) {
    MenuFixture f;
    f.open_file_by_keyboard();
    f.hover("Open");  // the pointer rests on another row of the parent menu
    // Hovering Open did not move focus, which is still on New, so two steps down reach Recent.
    f.key(Key::ArrowDown).key(Key::ArrowDown);
    ASSERT_EQ(f.focused(), "Recent");
    f.key(Key::ArrowRight);
    // The resting pointer would normally favour the row under it; these frames show that it does
    // not close what the keyboard opened.
    for (int i = 0; i < 3; ++i) f.h.frame();
    EXPECT_TRUE(f.shown("take-1"));
    // Once the pointer moves over another row, the toolkit's hover rules close it.
    const gui::Vec2 at = f.node("Open")->rect.center();
    f.h.move(at.x + 3, at.y);
    f.h.run_until_idle();
    EXPECT_FALSE(f.shown("take-1"));
}

TEST(MenuKeyboard, AFocusedWidgetOutsideTheMenuKeepsTheArrows) {
    MenuFixture f;
    // A bare focusable area with no accessibility entry, placed well away from the menus. It
    // stands for any widget that holds focus while a menu is open.
    const gui::Id field = gui::Id::from("outside-field");
    bool grab = false, arrow_left_for_field = false;
    f.scene.before_bar = [&](gui::Ui& ui) {
        gui::interact(ui, {{900, 600}, {1000, 620}}, field, gui::Sense::focusable_only());
        if (grab) ui.ctx().interaction().request_focus(field);
        // Clears the request after one use, or the field would take focus back in every later
        // frame.
        grab = false;
    };
    // Runs after the bar in the same pass, so it sees the arrow only if the menus left it
    // unconsumed. The result is accumulated because key() may run several frames and the press
    // shows in just one of them.
    f.scene.after_bar = [&](gui::Ui& ui) { arrow_left_for_field |= ui.ctx().interaction().key_pressed(Key::ArrowDown); };
    f.open_file_by_keyboard();
    grab = true;
    f.h.frame();
    f.h.run_until_idle();
    f.key(Key::ArrowDown);
    EXPECT_TRUE(arrow_left_for_field);
    EXPECT_TRUE(f.shown("New"));
    EXPECT_EQ(f.focused(), "");  // the field has no description; no menu row took focus
    // Checked by id because the label lookup cannot find this field.
    EXPECT_EQ(f.h.ctx().interaction().focused(), field);
}

// Only pure pointer motion over another top-level button switches the open menu.
TEST(MenuKeyboard, HoverSwitchesMenusOnPureMotionOnly) {
    struct Case {
        const char* name;
        // Adds further input to the same frame as the pointer motion.
        std::function<void(gui::testing::UiHarness&)> extra;
        bool switches;
    };
    const std::vector<Case> cases = {
        {"motion", [](gui::testing::UiHarness&) {}, true},
        {"motion and a press", [](gui::testing::UiHarness& h) { h.press(); }, false},
        {"motion and a key", [](gui::testing::UiHarness& h) { h.key(Key::A); }, false},
        {"motion and a scroll", [](gui::testing::UiHarness& h) { h.wheel({0, -1}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuFixture f;
        f.click("File");
        ASSERT_TRUE(f.shown("New"));
        const gui::Vec2 edit = f.node("Edit")->rect.center();
        f.h.move(edit.x, edit.y);
        // Queued before any frame runs, so the motion and the extra event arrive together; a frame
        // in between would make it pure motion and the menu would switch.
        c.extra(f.h);
        f.h.frame();
        // A switch shows one frame after the motion, so a single frame would make every case look
        // as if nothing had switched.
        f.h.frame();
        EXPECT_EQ(f.shown("Undo"), c.switches);
        if (c.switches) {
            EXPECT_FALSE(f.shown("New"));
        }
    }
}

// Pins the timing of a hover switch frame by frame: the old menu is still drawn in the frame that
// sees the motion, and the new one replaces it in the next.
TEST(MenuKeyboard, HoverSwitchOpensTheNewMenuInTheNextFrame) {
    MenuFixture f;
    f.click("File");
    const gui::Vec2 edit = f.node("Edit")->rect.center();
    f.h.move(edit.x, edit.y);
    f.h.frame();
    EXPECT_TRUE(f.shown("New"));  // the switch is made after the menus were drawn
    EXPECT_FALSE(f.shown("Undo"));
    f.h.frame();
    EXPECT_TRUE(f.shown("Undo"));
    EXPECT_FALSE(f.shown("New"));
}

TEST(MenuKeyboard, OnlyOneMenuKeyIsHandledPerPassInPrecedenceOrder) {
    struct Case {
        std::vector<Key> keys;  // pressed in one pass
        const char* focused;
    };
    // All cases start on Open, so the result tells which key won. ArrowDown with ArrowUp gives
    // New; had both been handled, focus would be back on Open. The last case shows ArrowDown going
    // before ArrowRight.
    const std::vector<Case> cases = {
        {{Key::End, Key::Home}, "New"},            // Home before End
        {{Key::ArrowDown, Key::End}, "Metronome"},  // End before ArrowDown
        {{Key::ArrowDown, Key::ArrowUp}, "New"},    // ArrowUp before ArrowDown
        {{Key::ArrowRight, Key::ArrowDown}, "Recent"},
    };
    for (const Case& c : cases) {
        MenuFixture f;
        f.open_file_by_keyboard().key(Key::ArrowDown);
        ASSERT_EQ(f.focused(), "Open");
        // All keys go down before the frame runs and come up after it, which puts the presses into
        // one pass.
        for (Key k : c.keys) f.h.key_down(k);
        f.h.frame();
        for (Key k : c.keys) f.h.key_up(k);
        f.h.run_until_idle();
        EXPECT_EQ(f.focused(), c.focused);
        EXPECT_TRUE(f.shown("New"));
    }
}

TEST(MenuKeyboard, APassTheToolkitWillDiscardConsumesNoMenuKey) {
    MenuFixture f;
    f.open_file_by_keyboard();
    bool seen = false;
    f.scene.after_bar = [&](gui::Ui& ui) { seen = ui.ctx().interaction().key_pressed(Key::ArrowDown); };
    // Makes the menus believe that this pass will be thrown away. If they acted on the key now,
    // the move would be lost or made twice when the pass is run again.
    dravo::set_menu_pass_override(f.h.ctx(), dravo::MenuPassQueries{.will_discard = true});
    f.h.key(Key::ArrowDown);
    f.h.frame();
    // Lifted before the remaining frames, which have to count as kept ones.
    dravo::set_menu_pass_override(f.h.ctx(), std::nullopt);
    f.h.run_until_idle();
    EXPECT_EQ(f.focused(), "New");
    EXPECT_FALSE(seen);  // the toolkit's own key reads see nothing in a discarded pass either
    // The same key in a kept pass moves focus.
    f.key(Key::ArrowDown);
    EXPECT_EQ(f.focused(), "Open");
}

TEST(MenuKeyboard, AChoiceMadeInADiscardedPassArrivesOnceInTheFinalPass) {
    gui::testing::UiHarness h;
    // The caller owns the latch, and it has to live across passes, since it carries a choice from
    // a discarded pass to the one that replaces it.
    std::optional<int> latch;
    struct Pass {
        dravo::MenuPassQueries q;
        std::optional<int> offered;
        std::optional<int> out;
    };
    // The 7 offered in a discarded pass is held back, comes out in the rerun and is gone by the
    // next frame. With a single pass allowed, the 3 goes straight through and leaves nothing
    // behind for the last entry.
    const std::vector<Pass> passes = {
        {{.will_discard = true, .max_passes = 2, .passes_rerun = 0}, 7, std::nullopt},
        {{.will_discard = false, .max_passes = 2, .passes_rerun = 1}, std::nullopt, 7},
        {{.will_discard = false, .max_passes = 2, .passes_rerun = 0}, std::nullopt, std::nullopt},
        {{.will_discard = false, .max_passes = 1, .passes_rerun = 0}, 3, 3},
        {{.will_discard = false, .max_passes = 1, .passes_rerun = 0}, std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE(i);
        // The override stays in the context until it is replaced, so every entry sets its own.
        dravo::set_menu_pass_override(h.ctx(), passes[i].q);
        std::optional<int> out;
        h.run([&](gui::Ui& ui) { out = dravo::next_menu_choice(latch, ui.ctx(), passes[i].offered); });
        EXPECT_EQ(out, passes[i].out);
    }
}

TEST(MenuKeyboard, AMenuWithoutABarIgnoresArrowRightAndTopLevelArrowLeft) {
    gui::testing::UiHarness h;
    std::vector<std::string> chosen;
    h.set_ui([&](gui::Ui& ui) {
        gui::Ui plain = ui.child({{40, 40}, {400, 400}}, "plain");
        dravo::menu_button(plain, "Tools", [&](gui::Ui& m, const dravo::MenuContext& mc) {
            // An empty bar id is how a menu learns that it has no neighbours to switch to.
            EXPECT_EQ(mc.bar, gui::Id{});
            dravo::keyboard_menu(m, mc, [&](gui::Ui& rows) {
                dravo::show_menu_row(rows, true, dravo::new_menu_row("Tune"));
                dravo::menu_button(rows, "More", [&](gui::Ui& s, const dravo::MenuContext& smc) {
                    dravo::keyboard_menu(s, smc, [&](gui::Ui& sub) { dravo::show_menu_row(sub, true, dravo::new_menu_row("Deep")); });
                });
            });
        });
    });
    h.frame();
    h.click(*h.a11y().find(gui::Role::Button, "Tools"));
    // The same lookup as the fixture's focused(), needed again because this test builds its own
    // scene on a bare harness.
    auto focused = [&] {
        for (const gui::AccessNode& n : h.a11y().nodes)
            if (n.focused) return n.info.label;
        return std::string();
    };
    h.key(Key::ArrowDown).run_until_idle();
    ASSERT_EQ(focused(), "Tune");
    // Neither key has anything to do on a plain row without a bar, so focus and the open menu must
    // both stay as they are.
    for (Key k : {Key::ArrowRight, Key::ArrowLeft}) {
        h.key(k).run_until_idle();
        EXPECT_EQ(focused(), "Tune");
        EXPECT_NE(h.a11y().find(gui::Role::Button, "Tune"), nullptr);
    }
    // Down from Tune to More, whose submenu the next ArrowRight opens at Deep.
    h.key(Key::ArrowDown).run_until_idle();
    h.key(Key::ArrowRight).run_until_idle();
    ASSERT_EQ(focused(), "Deep");
    h.key(Key::ArrowLeft).run_until_idle();  // in a submenu ArrowLeft still closes it
    EXPECT_EQ(h.a11y().find(gui::Role::Button, "Deep"), nullptr);
    EXPECT_EQ(focused(), "More");
}

TEST(MenuKeyboard, ClickingARowChoosesItOnceAndClosesTheMenu) {
    MenuFixture f;
    f.click("File").click("Recent");
    ASSERT_TRUE(f.shown("take-2"));
    f.click("take-2");
    // Comparing the whole list also catches a choice that is reported twice.
    EXPECT_EQ(f.scene.chosen, std::vector<std::string>{"take-2"});
    EXPECT_FALSE(f.shown("New"));
    f.click("File").click("Save");  // disabled: nothing happens
    EXPECT_EQ(f.scene.chosen, std::vector<std::string>{"take-2"});
}

TEST(MenuKeyboard, TheSpaceThatOpensAMenuOrChoosesARowIsTheMenusOwn) {
    MenuFixture f;
    int seen_behind = 0;
    // Counts the passes in which Space is still unconsumed after the bar has been drawn.
    f.scene.after_bar = [&](gui::Ui& ui) { seen_behind += ui.ctx().interaction().key_pressed(Key::Space) ? 1 : 0; };
    // Sets the baseline of one: with no focused widget the key passes the bar, which proves that
    // the counter can see it.
    f.key(Key::Space);
    ASSERT_EQ(seen_behind, 1) << "with nothing focused, Space reaches what is drawn after the bar";
    f.click("File").key(Key::Escape);
    ASSERT_EQ(f.focused(), "File");
    f.key(Key::Space);
    EXPECT_EQ(f.focused(), "New");
    f.key(Key::ArrowDown);
    ASSERT_EQ(f.focused(), "Open");
    f.key(Key::Space);
    EXPECT_EQ(f.scene.chosen, std::vector<std::string>{"Open"});
    // Still one, so neither the Space that opened File nor the one that chose Open got past the
    // menus.
    EXPECT_EQ(seen_behind, 1);
}

TEST(MenuPointer, ASubmenuStaysOpenWhileThePointerPausesOnItsWayOverANeighbouringRow) {
    MenuFixture f;
    f.click("File").hover("Recent");
    ASSERT_TRUE(f.shown("take-3"));
    const gui::Rect recent = f.node("Recent")->rect;
    // Taken while the menu is at rest. Delete take lies below Recent with the disabled Save
    // between them, so moving there crosses another row.
    const gui::Rect below = f.node("Delete take")->rect;
    // Down and to the right, toward the submenu's last row, then a rest over a row of the menu.
    f.h.move(recent.max.x - 12.0f, below.center().y);
    f.h.run_until_idle();
    EXPECT_TRUE(f.shown("take-3")) << "heading for the submenu keeps it";
    f.h.advance(0.2);
    f.h.run_until_idle();
    EXPECT_TRUE(f.shown("take-3")) << "a short pause keeps it";
    // Together with the first pause this makes at least 0.7 seconds of rest, past the time for
    // which the submenu is held open.
    f.h.advance(0.5);
    f.h.run_until_idle();
    EXPECT_FALSE(f.shown("take-3")) << "resting on the other row ends the intent";

    // Moving back over the menu away from the submenu closes it at once.
    f.hover("Recent");
    ASSERT_TRUE(f.shown("take-3"));
    // Starts from the centre of Recent and ends at the same height as before, so what differs is
    // the direction: toward the left edge, away from the submenu. No clock advance is needed for
    // it to close.
    f.h.move(recent.min.x + 6.0f, below.center().y);
    f.h.run_until_idle();
    EXPECT_FALSE(f.shown("take-3"));
}

}  // namespace
