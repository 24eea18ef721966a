// The player's phrase split: the proportional share when the area is too short for both minimums,
// the default from the area's height, a drag that stops at the bound, the double-click back to the
// default and a stored NaN read as the default.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "gui/memory.hpp"
#include "panel_fixture.hpp"
#include "player_kit/panel/split_layout.hpp"

namespace {

using gui::Rect;
namespace pt = player_kit::panel_testing;

// The fixture lays out the split anew on each frame and keeps both pane rectangles, so a test
// changes height, the memory or the pointer, runs a frame and reads the result.
struct PhraseSplit : ::testing::Test {
    gui::testing::UiHarness h;
    float height = 600.0f;
    Rect lower, upper;
    // Filled in by the UI callback, because the id depends on the area's Ui; it is usable only
    // after a frame has run.
    gui::Id size_key;

    void SetUp() override {
        h.set_ui([this](gui::Ui& ui) {
            gui::Ui area = ui.child({{0, 0}, {500, height}}, "area");
            const player_kit::SplitSettings s = player_kit::player_split_settings(height);
            size_key = player_kit::split_size_id(area, s);
            player_kit::show_stored_split(
                area, s, [this](gui::Ui& pane) { lower = pane.max_rect(); },
                [this](gui::Ui& pane) { upper = pane.max_rect(); });
        });
        // This first frame gives the tests a valid size_key and default pane rectangles before
        // their bodies start.
        h.frame();
    }
    // Returns -1 when the slot is empty, a value that no pane height can equal.
    float stored() { return h.ctx().memory().get_temp<float>(size_key).value_or(-1.0f); }
};

TEST_F(PhraseSplit, TooShortAnAreaSharesItInProportionWhateverWasStored) {
    height = 300.0f;
    h.ctx().memory().insert_temp(size_key, 200.0f);
    h.frame();
    // The minimums 96 and 287 add up to 383, but 300 less the 8-point handle leaves 292, so each
    // pane shrinks by 292/383 and the stored 200 is not used.
    EXPECT_NEAR(lower.height(), 96.0f * 292.0f / 383.0f, 1e-3);  // 73.2
    EXPECT_FLOAT_EQ(lower.max.y, 300.0f);
    EXPECT_NEAR(upper.height(), 300.0f - 8.0f - lower.height(), 1e-3);
}

TEST_F(PhraseSplit, DefaultFollowsTheAreaHeightWithinItsLimits) {
    EXPECT_NEAR(lower.height(), 154.8f, 1e-3);
    struct Case {
        float height;
        float expected;
    };
    // 100 and 2000 land on the limits 109 and 175, while 600 gives 154.8 between them. NaN gives
    // 240, outside those limits, so it is a result of its own and not a clamped one.
    for (const Case c : {Case{100.0f, 109.0f}, Case{2000.0f, 175.0f}, Case{NAN, 240.0f}}) {
        SCOPED_TRACE(c.height);
        EXPECT_FLOAT_EQ(player_kit::player_split_default(c.height), c.expected);
    }
}

TEST_F(PhraseSplit, DragStopsAtTheBoundAndDoubleClickRestoresTheDefault) {
    // The handle is 8 points high and sits on top of the lower pane, so 4 points above that pane
    // is its middle: 445.2 - 4 = 441.2.
    const float handle_y = lower.min.y - 4.0f;
    h.move(250, handle_y).press();
    h.frame();
    h.move(250, handle_y - 400.0f);
    h.frame();
    h.release();
    h.run_until_idle();
    // The upper pane keeps its minimum of 287, which leaves 305 for the lower one; the 400-point
    // drag asks for about 555.
    const float max_primary = 600.0f - 8.0f - 287.0f;
    EXPECT_FLOAT_EQ(lower.height(), max_primary);
    EXPECT_FLOAT_EQ(stored(), max_primary);

    // Time passes first so that the drag's press does not count towards the double-click. The
    // handle has moved as well, hence its position is read again.
    h.advance(1.0);
    const float new_handle = lower.min.y - 4.0f;
    h.move(250, new_handle).press().release().press().release();
    h.run_until_idle();
    EXPECT_NEAR(lower.height(), 154.8f, 1e-3);
    EXPECT_NEAR(stored(), 154.8f, 1e-3);
}

TEST_F(PhraseSplit, StoredNaNReadsAsTheDefault) {
    h.ctx().memory().insert_temp(size_key, std::numeric_limits<float>::quiet_NaN());
    h.frame();
    EXPECT_NEAR(lower.height(), 154.8f, 1e-3);
    // stored() reads the memory slot directly, so this shows that the frame replaced the NaN there
    // and did not merely lay out around it.
    EXPECT_NEAR(stored(), 154.8f, 1e-3);
}

}  // namespace
