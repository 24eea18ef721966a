/*
 * Checks a two-pane split with a draggable divider, both through its free limit and rectangle
 * functions and as a whole widget driven through a UI harness. Tests that need interaction build a
 * SplitScene, whose constructor already draws one frame, then feed pointer or focus input, run a
 * frame, and read the pane rectangles recorded by the content callbacks or the size kept in the
 * context's memory. Stored and drawn sizes are checked separately, because the drawn one is
 * limited by the area. The expected numbers count on a divider 8 points thick.
 */
#include "dravo/components/split_pane.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "dravo/theme/color_mix.hpp"
#include "gui/memory.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using dravo::SplitPane;
using dravo::SplitPlacement;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The player's split: lower pane 96..(height − 8 − 287), default clamp(0.258 h, 109, 175).
SplitPane player_split(float height) {
    // The clamp shapes the default alone: height 600 gives 154.8, while at 300 the raw 77.4 is
    // raised to 109, which the layout may still have to reduce.
    return {gui::Id::from("phrase-depth"), std::clamp(0.258f * height, 109.0f, 175.0f), 96, 287, SplitPlacement::Bottom,
            false};
}

// Written from inside the UI callbacks, so it holds what the latest frame laid out; a pane whose
// callback did not run would keep its earlier rectangle.
struct Shown {
    gui::Rect primary, secondary;
    gui::Id split_id;
};

// Shows `pane` in a region of `area` every frame and records the panes' rects.
struct SplitScene {
    gui::testing::UiHarness h;
    SplitPane pane;
    gui::Rect area;
    Shown shown;

    // The UI callback captures `this`, so a scene must stay at the address where it was built for
    // as long as its harness runs frames.
    SplitScene(SplitPane p, gui::Rect a) : pane(p), area(a) {
        h.set_ui([this](gui::Ui& ui) {
            gui::Ui region = ui.child(area, "split-host");
            shown.split_id = dravo::split_pane_id(region, pane);
            dravo::show_split_pane(
                region, pane, [&](gui::Ui& u) { shown.primary = u.max_rect(); },
                [&](gui::Ui& u) { shown.secondary = u.max_rect(); });
        });
        // This first frame fills `shown` before any check and gives stored() the id it looks up.
        h.frame();
    }
    std::optional<float> stored() { return dravo::read_split_pane_size(h.ctx(), shown.split_id); }
};

// With room for both minimums the range runs from the primary's minimum to the free length less
// the secondary's, as in 592 − 287 = 305. Without it, low and high meet at the primary's
// proportional share, so both panes shrink in the ratio of their minimums.
TEST(SplitPane, LimitsShareTheFreeLengthWhenBothMinimumsDoNotFit) {
    struct Case {
        float free, min_p, min_s, low, high;
    };
    const Case cases[] = {
        {592, 96, 287, 96, 305},                   // both fit: the secondary keeps its minimum
        {292, 96, 287, 96.0f * 292 / 383, 96.0f * 292 / 383},  // the player's 300-point area: 73.2
        {0, 96, 287, 0, 0},
        {100, 0, 0, 0, 100},
        {100, kNaN, 20, 0, 80},                    // odd minimums count as 0
        {100, -5, kInf, 0, 100},
        {kNaN, 10, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.free << " " << c.min_p << " " << c.min_s);
        const auto l = dravo::split_pane_limits(c.free, c.min_p, c.min_s);
        EXPECT_NEAR(l.low, c.low, 1e-4);
        EXPECT_NEAR(l.high, c.high, 1e-4);
        EXPECT_LE(l.low, l.high);
    }
}

// In 300 points the free length is 292, less than 96 + 287, so the default of 109 gives way to the
// 73.2 share. In 600 points the default of 154.8 lies within 96..305 and is used as it is.
TEST(SplitPane, PlayerSplitLaysOutTheStoredAndDefaultSizes) {
    {
        SplitScene s(player_split(300), {{0, 0}, {500, 300}});
        EXPECT_NEAR(s.shown.primary.height(), 73.2, 0.05);  // whatever was stored
        EXPECT_FLOAT_EQ(s.shown.primary.max.y, 300);
        EXPECT_NEAR(s.shown.secondary.height(), 300 - 8 - 73.2, 0.05);
    }
    {
        SplitScene s(player_split(600), {{0, 0}, {500, 600}});
        EXPECT_NEAR(s.shown.primary.height(), 154.8, 1e-3);
        EXPECT_FLOAT_EQ(s.shown.secondary.min.y, 0);
        EXPECT_NEAR(s.shown.secondary.max.y, 600 - 154.8 - 8, 1e-3);
    }
}

TEST(SplitPane, EveryPlacementPutsThePrimaryOnItsSide) {
    // The origin is not zero, so a placement that left out the area's own offset would fail here.
    const gui::Rect a{{10, 20}, {410, 320}};
    struct Case {
        SplitPlacement placement;
        gui::Rect primary;
    };
    const Case cases[] = {{SplitPlacement::Left, {{10, 20}, {110, 320}}},
                          {SplitPlacement::Right, {{310, 20}, {410, 320}}},
                          {SplitPlacement::Top, {{10, 20}, {410, 120}}},
                          {SplitPlacement::Bottom, {{10, 220}, {410, 320}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.placement));
        SplitScene s({gui::Id::from("s"), 100, 10, 10, c.placement, false}, a);
        EXPECT_EQ(s.shown.primary, c.primary);
        const auto r = dravo::split_pane_rects(a, c.placement, 100, 8);
        EXPECT_EQ(r.primary, c.primary);
        EXPECT_EQ(s.shown.secondary, r.secondary);
    }
}

// Six points cannot hold the 8-point divider, so the free length must end at 0 and not at −2.
TEST(SplitPane, ShortAreaGivesAFullLengthDividerAndEmptyPanes) {
    SplitScene s({gui::Id::from("s"), 100, 50, 50, SplitPlacement::Left, false}, {{0, 0}, {6, 100}});
    EXPECT_FLOAT_EQ(s.shown.primary.width(), 0);
    EXPECT_FLOAT_EQ(s.shown.secondary.width(), 0);
}

// Player split in 600 points: the divider spans y 437.2..445.2.
TEST(SplitPane, DragPinsAtTheLimitAndKeepsItsPressReference) {
    SplitScene s(player_split(600), {{0, 0}, {500, 600}});
    auto& h = s.h;
    h.move(250, 441).frame();
    // The size follows the pointer's distance from the press at y 441, not the step since the last
    // frame: 441 − 300 = 141, and 154.8 + 141 = 295.8. The limit 305 is reached at 441 − 150.2 =
    // 290.8. Adding up clamped steps instead would shrink the pane as soon as the pointer turned
    // back from 100 to 250.
    h.press().frame();
    h.move(250, 300).frame();  // 141 up: 295.8
    EXPECT_NEAR(s.shown.primary.height(), 295.8, 1e-3);
    h.move(250, 100).frame();  // past the limit 305
    EXPECT_FLOAT_EQ(s.shown.primary.height(), 305);
    h.move(250, 250).frame();  // back, but still beyond the limit position 290.8
    EXPECT_FLOAT_EQ(s.shown.primary.height(), 305);
    h.move(250, 300).frame();  // past it again: resizing resumes
    EXPECT_NEAR(s.shown.primary.height(), 295.8, 1e-3);
    // Released at 320 with the pointer moved on to 100 in the same frame: the release wins.
    h.move(250, 320).release().move(250, 100).frame();
    h.run_until_idle();
    ASSERT_TRUE(s.stored());
    // The release counts 441 − 320 = 121 points; had the later move to 100 counted, the size would
    // be 305.
    EXPECT_NEAR(*s.stored(), 154.8 + 121, 1e-3);
    EXPECT_NEAR(s.shown.primary.height(), 154.8 + 121, 1e-3);
    EXPECT_FALSE(h.ctx().memory().get_temp<dravo::SplitDragState>(
        s.shown.split_id.with("handle").with("resize")));
    EXPECT_TRUE(h.problems().empty());
}

TEST(SplitPane, PlacementsRightAndBottomShrinkTowardTheOuterEdge) {
    SplitScene s({gui::Id::from("s"), 100, 10, 10, SplitPlacement::Right, false}, {{0, 0}, {400, 200}});
    auto& h = s.h;
    h.move(296, 100).frame();  // divider x 292..300
    h.press().frame();
    // The primary lies to the right of the divider, so 54 points to the right are taken from it:
    // 100 − 54 = 46.
    h.move(350, 100).frame();
    h.release().frame();
    h.run_until_idle();
    EXPECT_FLOAT_EQ(s.shown.primary.width(), 46);
}

TEST(SplitPane, ClickKeepsTheSizeAndDoubleClickStoresTheDefaultUnclamped) {
    SplitPane pane{gui::Id::from("s"), 500, 10, 10, SplitPlacement::Left, false};  // default beyond the limit
    SplitScene s(pane, {{0, 0}, {300, 100}});
    EXPECT_FLOAT_EQ(s.shown.primary.width(), 282);
    auto& h = s.h;
    // Writes straight into the entry the widget reads its size from. The next frame puts the
    // divider at x 120..128, where the clicks at 124 hit it.
    h.ctx().memory().insert_temp(s.shown.split_id.with("size"), 120.0f);
    h.frame();
    h.move(124, 50).frame();
    h.press().release().frame();
    h.run_until_idle();
    EXPECT_FLOAT_EQ(*s.stored(), 120);
    h.press().release().frame();  // the second click of a double-click
    h.run_until_idle();
    EXPECT_FLOAT_EQ(*s.stored(), 500);  // stored unclamped
    // Limiting at layout time keeps the full 500 for a wider area; here 300 − 8 − 10 = 282 is all
    // that fits.
    EXPECT_FLOAT_EQ(s.shown.primary.width(), 282);
}

TEST(SplitPane, LosingWindowFocusCancelsTheDrag) {
    SplitScene s({gui::Id::from("s"), 100, 10, 10, SplitPlacement::Left, false}, {{0, 0}, {400, 100}});
    auto& h = s.h;
    h.move(104, 50).frame();
    h.press().frame();
    h.move(150, 50).frame();
    EXPECT_FLOAT_EQ(s.shown.primary.width(), 146);
    // Losing focus ends the drag at the size reached, 100 + (150 − 104) = 146, without going back
    // to 100. The button is still down during the move to 200, so the cancelled drag alone keeps
    // that move from resizing.
    h.focus_window(false).frame();
    h.move(200, 50).frame();
    EXPECT_FLOAT_EQ(s.shown.primary.width(), 146);
    h.focus_window(true).release().frame();
    h.run_until_idle();
    EXPECT_FLOAT_EQ(*s.stored(), 146);
}

TEST(SplitPane, OmitDefaultForgetsTheDefaultAndNaNFallsBack) {
    SplitScene s({gui::Id::from("s"), 100, 10, 10, SplitPlacement::Left, true}, {{0, 0}, {400, 100}});
    EXPECT_FALSE(s.stored());  // unchanged: nothing written
    s.h.ctx().memory().insert_temp(s.shown.split_id.with("size"), kNaN);
    s.h.frame();
    EXPECT_FLOAT_EQ(s.shown.primary.width(), 100);
}

TEST(SplitPane, NonNumericMinimumsAndSizesLayOutWithoutStopping) {
    for (const float bad : {kNaN, kInf, -kInf, -20.0f}) {
        SCOPED_TRACE(bad);
        // The odd value serves as the default and as both minimums at once. Sane rectangles and no
        // reported problems are required, not particular sizes.
        SplitScene s({gui::Id::from("s"), bad, bad, bad, SplitPlacement::Top, false}, {{0, 0}, {400, 300}});
        EXPECT_TRUE(s.shown.primary.is_sane());
        EXPECT_TRUE(s.shown.secondary.is_sane());
        EXPECT_TRUE(s.h.problems().empty());
    }
}

TEST(SplitPane, DividerPaintsLineAndGripByState) {
    gui::testing::UiHarness h;
    const dravo::Theme theme = dravo::dark_theme();
    dravo::apply_theme(theme, h.ctx(), false);
    SplitPane pane{gui::Id::from("s"), 100, 10, 10, SplitPlacement::Left, false};
    // The panes get empty callbacks, so the last two shapes in the log belong to the divider: the
    // line, then the grip.
    h.set_ui([&](gui::Ui& ui) { dravo::show_split_pane(ui, pane, {}, {}); });
    h.move(900, 600).frame();
    const auto& idle = h.log().shapes();
    ASSERT_GE(idle.size(), 2u);
    EXPECT_EQ(idle[idle.size() - 2].stroke, (gui::Stroke{1.0f, theme.border}));
    EXPECT_FLOAT_EQ(idle.back().rect.width(), 2);
    EXPECT_FLOAT_EQ(idle.back().rect.height(), 14);
    h.move(104, 300).frame();
    h.frame();
    const auto& hover = h.log().shapes();
    EXPECT_EQ(hover[hover.size() - 2].stroke, (gui::Stroke{1.5f, dravo::mix_color(theme.border, theme.accent, 0.55f)}));
    EXPECT_FLOAT_EQ(hover.back().rect.height(), 26);
    EXPECT_EQ(hover.back().fill, theme.accent);
    EXPECT_EQ(h.output().platform.cursor, gui::CursorIcon::ResizeHorizontal);
}

}  // namespace
