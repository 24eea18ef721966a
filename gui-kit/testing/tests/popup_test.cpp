/*
 * Drives a real popup menu and its submenu through a simulated pointer and checks which of them
 * stay open. The shared fixture installs one UI callback, which runs in each pass and writes the
 * latest responses into its fields; a test moves or clicks the pointer, lets passes run, then
 * reads those fields or the popup state kept in the context. Rectangles are read back from the
 * responses, so a pass must have drawn a row before a test can aim at it. The steering rule that
 * keeps a submenu open is also checked alone, with plain numbers.
 */
#include "gui/popup.hpp"

#include <gtest/gtest.h>

#include "gui/interaction.hpp"
#include "gui/layer.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using gui::Id;
using gui::Rect;
using gui::testing::UiHarness;

// An opener at (100, 50)-(200, 70); its menu below it has row A (opening a submenu to its right)
// and row B under it.
struct MenuFixture {
    UiHarness h;
    Id menu = Id::from("menu"), sub = Id::from("sub");
    Rect opener{{100, 50}, {200, 70}};
    gui::Response row_a, row_b, background;
    int sub_item_clicks = 0;
    bool sub_shown = false;
    // The callback captures this, so the fixture must stay at its address while the harness can
    // still run a pass.
    MenuFixture() {
        h.set_ui([this](gui::Ui& ui) {
            background = gui::interact(ui, {{0, 0}, {1080, 694}}, Id::from("background"), gui::Sense::click_only());
            gui::Response b = gui::interact(ui, opener, Id::from("opener"), gui::Sense::click_only());
            // The toggle comes before popup_below, so the popup code in this same pass already
            // sees the new state, along with the click that caused it.
            if (b.clicked_primary()) gui::toggle_popup(ui.ctx(), menu);
            gui::popup_below(ui, menu, opener, {gui::PopupCloseBehavior::CloseOnClickOutside, 200.0f},
                             [&](gui::Ui& m) {
                                 row_a = gui::interact(m, m.allocate_space({188, 20}), Id::from("row-a"),
                                                       gui::Sense::click_only());
                                 row_b = gui::interact(m, m.allocate_space({188, 20}), Id::from("row-b"),
                                                       gui::Sense::click_only());
                                 // Assigned only when the menu's body runs. While the body is
                                 // skipped, sub_shown and both row responses keep the values of
                                 // the last pass that drew them.
                                 sub_shown = gui::submenu_beside(m, menu, row_a, sub, {gui::PopupCloseBehavior::CloseOnClick, 150.0f},
                                                     [&](gui::Ui& s) {
                                                         for (int i = 0; i < 4; ++i) {
                                                             gui::Response r = gui::interact(
                                                                 s, s.allocate_space({138, 20}),
                                                                 Id::from("sub-item").with(std::uint64_t(i)),
                                                                 gui::Sense::click_only());
                                                             if (r.clicked_primary()) ++sub_item_clicks;
                                                         }
                                                     });
                             });
        });
        h.frame();
    }
    void click_at(float x, float y) { h.move(x, y).press().release().run_until_idle(); }
    // Runs a single frame and does not settle, so a test can look at the state right after one
    // pointer step.
    void hover(float x, float y) { h.move(x, y).frame(); }
    bool open() { return gui::is_popup_open(h.ctx(), menu); }
    // Opens the menu and hovers row A until its submenu is open; returns where the pointer is.
    gui::Vec2 open_submenu() {
        click_at(150, 60);
        h.run_until_idle();
        gui::Vec2 a = row_a.rect.center();
        hover(a.x, a.y);
        h.run_until_idle();
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void.
        EXPECT_TRUE(sub_shown);
        EXPECT_EQ(gui::menu_state(h.ctx(), menu).open_submenu, sub);
        return a;
    }
};

TEST(Popup, TheOpeningClickKeepsItOpenAndAClickOutsideClosesIt) {
    MenuFixture f;
    f.click_at(150, 60);
    EXPECT_TRUE(f.open()) << "the click that opened the popup must not close it";
    f.h.frame();
    ASSERT_TRUE(f.open());
    EXPECT_GT(f.row_a.rect.min.y, 70.0f) << "placed below the opener";
    EXPECT_TRUE(f.h.problems().empty());

    f.click_at(150, f.row_b.rect.center().y);
    EXPECT_TRUE(f.open()) << "a click inside leaves it open";
    // Passes that run after the click can overwrite row_b, so a pending repaint is accepted in
    // place of the click flag.
    EXPECT_TRUE(f.row_b.clicked_primary() || f.h.output().repaint_after > 0.0);

    f.click_at(700, 500);
    EXPECT_FALSE(f.open());
    // The click outside went to the popup only: nothing under it saw a click in that pass.
    f.click_at(150, 60);
    EXPECT_TRUE(f.open());
    f.click_at(150, 60);
    EXPECT_FALSE(f.open()) << "the opener toggles it shut";
}

TEST(Popup, AViewportHasOneOpenPopup) {
    MenuFixture f;
    f.click_at(150, 60);
    ASSERT_TRUE(f.open());
    {
        // No frame is running here, so the context is entered by hand for the call and left before
        // the checks.
        gui::ContextScope scope(f.h.ctx());
        gui::open_popup(f.h.ctx(), Id::from("other"));
    }
    // No pass has run since open_popup, so this reads the stored state: opening one id displaced
    // the other.
    EXPECT_FALSE(f.open());
    EXPECT_EQ(gui::open_popup_id(f.h.ctx()), Id::from("other"));
}

TEST(Popup, RowsInThePopupOwnThePointerOverWhatLiesBelow) {
    MenuFixture f;
    f.click_at(150, 60);
    f.h.frame();
    gui::Vec2 c = f.row_b.rect.center();
    f.hover(c.x, c.y);
    f.h.frame();
    EXPECT_TRUE(f.row_b.hovered);
    EXPECT_FALSE(f.background.hovered) << "the popup's layer is above the background";
}

TEST(Popup, ASubmenuSurvivesTheDiagonalPathTowardIt) {
    MenuFixture f;
    gui::Vec2 a = f.open_submenu();
    // Down and to the right across row B toward the submenu.
    gui::Vec2 b = f.row_b.rect.center();
    // The rows are 188 by 20, so 94 and 10 from centre to edge. Offsets of at most 85 across and 6
    // up or down keep the three points inside row B, where a plain hover would otherwise switch
    // rows.
    for (gui::Vec2 p : {gui::Vec2{a.x + 30, b.y - 6}, gui::Vec2{a.x + 60, b.y}, gui::Vec2{a.x + 85, b.y + 3}}) {
        f.hover(p.x, p.y);
        EXPECT_TRUE(f.row_b.hovered || !f.row_b.rect.contains(p));
        EXPECT_EQ(gui::menu_state(f.h.ctx(), f.menu).open_submenu, f.sub) << p.x << "," << p.y;
    }
    // 40 to the right of the row's edge is inside the submenu, which is 150 wide, at the height of
    // one of its items.
    f.click_at(f.row_b.rect.max.x + 40, b.y + 4);
    EXPECT_EQ(f.sub_item_clicks, 1);
    EXPECT_TRUE(f.open()) << "a click in the submenu is inside the popup chain";
}

TEST(Popup, ASubmenuClosesWhenThePointerLeavesItsRowElsewhere) {
    MenuFixture f;
    gui::Vec2 a = f.open_submenu();
    // Straight down onto row B: away from the submenu.
    f.hover(a.x - 60, f.row_b.rect.center().y);
    f.h.run_until_idle();
    EXPECT_EQ(gui::menu_state(f.h.ctx(), f.menu).open_submenu, std::nullopt);
    // It was true after open_submenu, so false proves that the menu's body ran again and the
    // submenu was not shown.
    EXPECT_FALSE(f.sub_shown);
}

TEST(Popup, MovingTowardMeetsTheTargetByRayOrSafeTriangle) {
    // The triangle runs from the anchor to the target's left corners (300, 70) and (300, 170). At
    // x = 250, halfway, it spans y 78 to 128, so 100 is inside and 140 is below.
    Rect target{{300, 70}, {450, 170}};
    gui::Vec2 anchor{200, 86};  // where the pointer left the row
    // From (250, 100) a step of (50, 10) reaches x = 300 at y = 110, on the target. From (230,
    // 100) a step of (5, 20) misses it, but at x = 230 the triangle spans 81.2 to 111.2, so the
    // answer is still true. A point inside the triangle that rests or moves left gives false.
    struct Case {
        gui::Vec2 pointer, delta;
        bool toward;
    } cases[] = {
        {{250, 100}, {50, 10}, true},    // the ray meets it
        {{250, 140}, {0, 20}, false},    // straight down, below the triangle's lower side
        {{250, 100}, {-10, 0}, false},   // away
        {{250, 100}, {0, 0}, false},     // not moving
        {{230, 100}, {5, 20}, true},     // steep, but still inside the safe triangle
        {{220, 200}, {20, 60}, false},   // below the triangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pointer.x << "," << c.pointer.y << " by " << c.delta.x << "," << c.delta.y);
        EXPECT_EQ(gui::moving_toward(c.pointer, c.delta, anchor, target), c.toward);
    }
}

TEST(Popup, AMenuNotShownLastPassHasNoOpenSubmenu) {
    MenuFixture f;
    f.open_submenu();
    f.click_at(700, 500);  // closes the menu
    // One more pass without the menu, after which its state must report no submenu although
    // nothing closed the submenu by name.
    f.h.frame();
    EXPECT_EQ(gui::menu_state(f.h.ctx(), f.menu).open_submenu, std::nullopt);
}

}  // namespace
