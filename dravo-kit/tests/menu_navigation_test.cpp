// The menus' records between passes: registration, widths, the bar's lists, deferred focus and
// pending opens.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dravo/menu/menu_bar.hpp"
#include "dravo/menu/menu_navigation.hpp"
#include "dravo/menu/menu_row.hpp"
#include "dravo/menu/pass_queries.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/interaction.hpp"
#include "gui/popup.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using dravo::MenuContext;
using dravo::NavEntry;

// The id under which the tests store and read the menu's record. kContext carries the same id, so
// whatever restart_menu_navigation or keyboard_menu writes through the context can be read back
// under kPopup.
const gui::Id kPopup = gui::Id::from("test-menu");
const MenuContext kContext{gui::Id::from("opener"), kPopup, gui::Id{}, gui::Id{}};

gui::Response response(const char* name, bool enabled) {
    gui::Response r;
    r.id = gui::Id::from(name);
    r.enabled = enabled;
    return r;
}

// Registration needs a record restarted in the same pass. The first call comes before the restart
// and must leave no record behind; the calls after it build the list that is checked once the pass
// has ended.
TEST(MenuNavigation, RowsRegisterOnlyInAMenuRestartedThisPass) {
    gui::testing::UiHarness h;
    h.run([&](gui::Ui& ui) {
        // No record yet: nothing is stored.
        dravo::register_menu_row(ui.ctx(), kPopup, ui.ctx().input().pass_nr, response("a", true));
        EXPECT_FALSE(dravo::read_menu_navigation(ui.ctx(), kPopup));
        dravo::restart_menu_navigation(ui.ctx(), kContext);
        dravo::register_menu_row(ui.ctx(), kPopup, ui.ctx().input().pass_nr, response("a", true));
        dravo::register_menu_row(ui.ctx(), kPopup, ui.ctx().input().pass_nr, response("b", true));
        // A repeated id with a new enabled flag, to show how duplicates are merged.
        dravo::register_menu_row(ui.ctx(), kPopup, ui.ctx().input().pass_nr, response("a", false));
        // Outside any menu region the row entry point registers nothing.
        dravo::update_menu_navigation(ui, response("c", true));
    });
    const auto rec = dravo::read_menu_navigation(h.ctx(), kPopup);
    ASSERT_TRUE(rec);
    // Three registrations give two entries: "a" keeps its first place but takes the later flag,
    // false. "c" is absent because it came through the entry point that needs a menu region.
    EXPECT_EQ(rec->rows, (std::vector<NavEntry>{{gui::Id::from("a"), false}, {gui::Id::from("b"), true}}));
    // The next pass, without a restart, leaves the record of the earlier pass untouched.
    h.run([&](gui::Ui& ui) { dravo::register_menu_row(ui.ctx(), kPopup, ui.ctx().input().pass_nr, response("d", true)); });
    // The record still belongs to the earlier pass, so "d", offered with the current pass number,
    // is refused and the size stays 2.
    EXPECT_EQ(dravo::read_menu_navigation(h.ctx(), kPopup)->rows.size(), 2u);
}

TEST(MenuNavigation, MinimumWidthHasAFloorOf232) {
    gui::testing::UiHarness h;
    h.run([](gui::Ui&) {});
    // With no width stored for the popup, the floor itself is the answer.
    EXPECT_EQ(dravo::menu_min_width(h.ctx(), kPopup), 232.0f);
    // A stored 100 reads back as 232, while 310.5 is above the floor and comes back unchanged.
    // Naming std::pair in the first element fixes the list's type, so the others can be bare
    // braces.
    for (const auto& [stored, expected] : {std::pair{100.0f, 232.0f}, {232.0f, 232.0f}, {310.5f, 310.5f}}) {
        dravo::set_menu_width(h.ctx(), kPopup, stored);
        EXPECT_EQ(dravo::menu_min_width(h.ctx(), kPopup), expected);
    }
}

// A menu's width moves to its widest row only when it differs by more than half a point.
TEST(MenuNavigation, WidthChangesOnlyBeyondHalfAPoint) {
    struct Case {
        float in_force;
        float widest;
        float after;
    };
    // The first and third cases differ by exactly 0.5, which a float holds exactly, and keep the
    // old width. A difference of 0.6 is taken over, 300 shrinks to 250, and 120 is also taken but
    // raised to the floor of 232.
    for (const Case& c : {Case{232.0f, 232.5f, 232.0f}, Case{232.0f, 232.6f, 232.6f}, Case{300.0f, 299.5f, 300.0f},
                          Case{300.0f, 250.0f, 250.0f}, Case{300.0f, 120.0f, 232.0f}}) {
        SCOPED_TRACE(c.widest);
        gui::testing::UiHarness h;
        h.run([](gui::Ui&) {});
        // Stored before the menu's pass, so this is the width in force when keyboard_menu compares
        // it with the rows.
        dravo::set_menu_width(h.ctx(), kPopup, c.in_force);
        h.run([&](gui::Ui& ui) {
            dravo::keyboard_menu(ui, kContext, [&](gui::Ui& rows) {
                // The narrower row is recorded first, for example 212.6 before 232.6, so keeping
                // just the first value of the pass would fail.
                dravo::record_row_width(rows.ctx(), kPopup, rows.ctx().input().pass_nr, c.widest - 20.0f);
                dravo::record_row_width(rows.ctx(), kPopup, rows.ctx().input().pass_nr, c.widest);
            });
        });
        EXPECT_EQ(dravo::read_menu_navigation(h.ctx(), kPopup)->width, c.after);
    }
}

TEST(MenuNavigation, ABarThatSkippedAPassStartsWithEmptyListsAndNoDeferredFocus) {
    gui::testing::UiHarness h;
    const gui::Id bar = gui::Id::from("bar");
    h.run([&](gui::Ui& ui) {
        // A record as a bar drawn in this pass would leave it, with one menu and a focus request,
        // so that there is something to drop later.
        dravo::MenuBarNavigation rec;
        rec.menus = {{gui::Id::from("file"), true}};
        rec.last_pass = ui.ctx().input().pass_nr;
        rec.focus_menu = gui::Id::from("file");
        rec.focus_target = gui::Id::from("row");
        dravo::store_menu_bar_state(ui.ctx(), bar, rec);
    });
    h.run([](gui::Ui&) {});  // the bar is not drawn in this pass
    h.run([&](gui::Ui& ui) {
        // The stored last_pass is now two passes back, not one. begin_bar_pass takes that gap to
        // mean the bar was away and hands out a record without the old menus and request.
        const dravo::BarPassStart s = dravo::begin_bar_pass(ui.ctx(), bar);
        EXPECT_TRUE(s.record.menus.empty());
        EXPECT_EQ(s.record.focus_menu, gui::Id{});
    });
}

TEST(MenuNavigation, ADeferredFocusIsServedOnlyWhileItsMenuIsOpen) {
    // Both runs make the same request; they differ only in whether the popup is open, so a
    // different focus result comes from that alone.
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open);
        gui::testing::UiHarness h;
        const gui::Id bar = gui::Id::from("bar"), file = gui::Id::from("file"), row = gui::Id::from("row");
        h.set_ui([&](gui::Ui& ui) { gui::interact(ui, {{0, 0}, {10, 10}}, row, gui::Sense::click_only()); });
        h.frame();
        dravo::MenuBarNavigation rec;
        // Marks the bar as drawn in the latest pass. Otherwise the next begin_bar_pass would see a
        // gap and drop the request for that reason, whether or not the popup is open.
        rec.last_pass = h.ctx().input().pass_nr;
        dravo::store_menu_bar_state(h.ctx(), bar, rec);
        dravo::set_deferred_focus(h.ctx(), bar, file, row);
        // The open state is looked up under an id derived from the menu's own id, so the popup has
        // to be opened under file.with("popup") and not under file.
        if (open) gui::open_popup(h.ctx(), file.with("popup"));
        h.set_ui([&](gui::Ui& ui) {
            gui::interact(ui, {{0, 0}, {10, 10}}, row, gui::Sense::click_only());
            const dravo::BarPassStart s = dravo::begin_bar_pass(ui.ctx(), bar);
            // The request is gone from the record in both runs: it is used up when the menu is
            // open and dropped when it is closed, so it cannot fire in a later pass.
            EXPECT_EQ(s.record.focus_menu, gui::Id{});
        });
        h.frame();
        EXPECT_EQ(h.ctx().interaction().focused() == row, open);
    }
}

TEST(MenuNavigation, PendingOpenIsTakenOnlyByItsTopLevelButton) {
    gui::testing::UiHarness h;
    const gui::Id bar = gui::Id::from("bar"), edit = gui::Id::from("edit");
    h.run([](gui::Ui&) {});
    dravo::set_pending_open(h.ctx(), bar, edit);
    // Both refused calls must leave the pending id in place, which the read after them confirms. A
    // match needs the top-level flag, false here, as well as the id.
    EXPECT_FALSE(dravo::take_pending_open(h.ctx(), bar, true, edit));  // a submenu button with the same id
    EXPECT_FALSE(dravo::take_pending_open(h.ctx(), bar, false, gui::Id::from("view")));
    EXPECT_EQ(dravo::read_menu_bar_state(h.ctx(), bar)->pending_open, edit);
    // Taking the request also clears it, so the same button asking again gets false and the menu
    // opens once per request.
    EXPECT_TRUE(dravo::take_pending_open(h.ctx(), bar, false, edit));
    EXPECT_EQ(dravo::read_menu_bar_state(h.ctx(), bar)->pending_open, gui::Id{});
    EXPECT_FALSE(dravo::take_pending_open(h.ctx(), bar, false, edit));
}

TEST(MenuNavigation, CycleFocusSkipsDisabledEntriesAndWraps) {
    const gui::Id a = gui::Id::from("a"), b = gui::Id::from("b"), c = gui::Id::from("c"), d = gui::Id::from("d");
    const std::vector<NavEntry> entries = {{a, true}, {b, false}, {c, true}, {d, true}};
    struct Case {
        std::optional<gui::Id> current;
        // In the cases below, 0 picks the first enabled entry, 1 the last, and 2 steps from the
        // current one in the direction of backwards.
        std::uint8_t mode;
        bool backwards;
        std::optional<gui::Id> expected;
    };
    // With b disabled, stepping forwards from a lands on c, and backwards from c on a. Past either
    // end the step wraps: a back to d, d on to a. When the current entry is b itself, or there is
    // none, a step starts from the end: forwards gives a, backwards gives d.
    const std::vector<Case> cases = {
        {std::nullopt, 0, false, a}, {std::nullopt, 1, false, d}, {a, 2, false, c}, {c, 2, true, a},
        {a, 2, true, d},            {d, 2, false, a},            {b, 2, false, a}, {b, 2, true, d},
        {std::nullopt, 2, true, d},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dravo::cycle_menu_focus(entries, cases[i].current, cases[i].mode, cases[i].backwards), cases[i].expected);
    }
    // With no enabled entry the search has to end without a result, even though a current id is
    // given; an empty list gives the same answer.
    const std::vector<NavEntry> none = {{a, false}, {b, false}};
    EXPECT_EQ(dravo::cycle_menu_focus(none, a, 2, false), std::nullopt);
    EXPECT_EQ(dravo::cycle_menu_focus({}, std::nullopt, 0, false), std::nullopt);
}

}  // namespace

namespace {

// The toolkit runs one pass per frame: a width change repaints and the rows align in the next
// frame. Only a sizing pass (which a fake stands in for) would discard the pass instead.
TEST(MenuNavigation, AWidthChangeRepaintsAndOnlyASizingPassDiscards) {
    for (const bool sizing : {false, true}) {
        SCOPED_TRACE(sizing);
        gui::testing::UiHarness h;
        h.run([](gui::Ui&) {});
        // Replaces the answer to the sizing query for this context. Without the override the
        // harness's ordinary pass counts as not sizing.
        if (sizing) dravo::set_menu_pass_override(h.ctx(), dravo::MenuPassQueries{.sizing_pass = true});
        const gui::FrameOutput& out = h.run([&](gui::Ui& ui) {
            dravo::keyboard_menu(ui, kContext, [&](gui::Ui& rows) {
                // 300 is far more than half a point from the 232 in force, so the pass is certain
                // to change the width.
                dravo::record_row_width(rows.ctx(), kPopup, rows.ctx().input().pass_nr, 300.0f);
            });
        });
        const std::vector<std::string> want =
            sizing ? std::vector<std::string>{"align menu row widths"} : std::vector<std::string>{};
        EXPECT_EQ(out.discard_reasons, want);
        EXPECT_EQ(out.repaint_after, 0.0);
        // The new width is kept in both runs, so the pass that follows, whether a repaint or a
        // redo, already starts from 300.
        EXPECT_EQ(dravo::menu_min_width(h.ctx(), kPopup), 300.0f);
    }
}

TEST(MenuNavigation, OnlyASizingPassAfterAHoverSwitchAsksToMeasureTheNewMenu) {
    struct Case {
        bool sizing;
        std::uint8_t kind;
        bool discards;
    };
    // Discarding needs both conditions: a sizing pass and kSwitchAtStart. Each of the other cases
    // lacks one of them.
    for (const Case& c : {Case{false, dravo::kSwitchAtStart, false}, Case{true, dravo::kSwitchAtStart, true},
                          Case{true, dravo::kSwitchAfterMenus, false}, Case{true, dravo::kSwitchNone, false}}) {
        gui::testing::UiHarness h;
        h.run([](gui::Ui&) {});
        dravo::set_menu_pass_override(h.ctx(), dravo::MenuPassQueries{.sizing_pass = c.sizing});
        bool ran = false;
        const gui::FrameOutput& out = h.run([&](gui::Ui& ui) {
            // The content must run and receive the context unchanged even in the case that
            // discards the pass, which is why ran holds the comparison and not just true.
            dravo::run_menu_popup_content(ui, c.kind, nullptr, dravo::dark_theme(), kContext,
                                          [&](gui::Ui&, const MenuContext& mc) { ran = mc == kContext; });
        });
        EXPECT_TRUE(ran);
        EXPECT_EQ(out.discard_reasons.size(), c.discards ? 1u : 0u);
        if (c.discards) {
            EXPECT_EQ(out.discard_reasons[0], "measure the newly hovered menu");
        }
    }
}

}  // namespace
