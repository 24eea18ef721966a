// Arrow keys on a focused phrasing row and gesture pad: the step, Shift's fine step, the limits,
// the key order of a pad, and that the arrows stay with the focused control.
#include <gtest/gtest.h>

#include "gui/interaction.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/panel/keyboard_steps.hpp"

namespace {

// A row and two pads side by side; `focus` asks for the focus of one of them on the next pass.
struct Controls {
    float row = 0.0f;
    gui::Vec2 pad{0.5f, 0.5f};
    gui::Vec2 other_pad{0.5f, 0.5f};
    std::optional<int> focus;
    gui::Id ids[3];

    void draw(gui::Ui& ui) {
        for (int i = 0; i < 3; ++i) {
            ids[i] = ui.id().with(std::uint64_t(i));
            const gui::Rect rect{{10.0f + 110.0f * float(i), 10.0f}, {110.0f + 110.0f * float(i), 60.0f}};
            const gui::Response r = gui::interact(ui, rect, ids[i], gui::Sense::click_and_drag());
            if (focus == i) ui.ctx().interaction().request_focus(ids[i]);
            if (i == 0) player_kit::nudge_value_with_arrows(ui, r, row);
            if (i == 1) player_kit::nudge_pad_with_arrows(ui, r, pad);
            if (i == 2) player_kit::nudge_pad_with_arrows(ui, r, other_pad);
        }
    }
};

struct Steps : ::testing::Test {
    Controls c;
    gui::testing::UiHarness h;
    void SetUp() override {
        h.set_ui([this](gui::Ui& ui) { c.draw(ui); });
        h.frame();
    }
    void focus(int i) {
        c.focus = i;
        h.frame();
        c.focus.reset();
        h.frame();
        ASSERT_EQ(h.ctx().interaction().focused(), c.ids[i]);
    }
    void press(gui::Key key, gui::Modifiers mods = {}) {
        h.key(key, mods);
        h.run_until_idle();
    }
};

TEST_F(Steps, RowStepsAFiftiethAndStopsAtOne) {
    c.row = 0.98f;
    focus(0);
    press(gui::Key::ArrowRight);
    EXPECT_EQ(c.row, 1.0f);
    press(gui::Key::ArrowRight);
    EXPECT_EQ(c.row, 1.0f);
}

TEST_F(Steps, ShiftTakesTheHundredthStep) {
    c.row = 0.5f;
    focus(0);
    press(gui::Key::ArrowLeft, gui::Modifiers::shift_only());
    EXPECT_FLOAT_EQ(c.row, 0.49f);
    press(gui::Key::ArrowLeft);
    EXPECT_FLOAT_EQ(c.row, 0.44f);
}

TEST_F(Steps, RowIgnoresArrowsWithoutFocusAndVerticalArrows) {
    c.row = 0.5f;
    press(gui::Key::ArrowRight);
    EXPECT_EQ(c.row, 0.5f);
    focus(0);
    press(gui::Key::ArrowUp);
    EXPECT_EQ(c.row, 0.5f);
}

TEST_F(Steps, PadMovesOnBothAxesAndKeepsTheFocus) {
    focus(1);
    press(gui::Key::ArrowUp);
    EXPECT_FLOAT_EQ(c.pad.y, 0.55f);
    EXPECT_EQ(h.ctx().interaction().focused(), c.ids[1]);
    EXPECT_EQ(c.other_pad, (gui::Vec2{0.5f, 0.5f}));
    press(gui::Key::ArrowLeft);
    press(gui::Key::ArrowDown, gui::Modifiers::shift_only());
    EXPECT_FLOAT_EQ(c.pad.x, 0.45f);
    EXPECT_FLOAT_EQ(c.pad.y, 0.54f);
    EXPECT_EQ(h.ctx().interaction().focused(), c.ids[1]);
}

TEST_F(Steps, PadReadsItsKeysInOrderWithinOnePass) {
    c.pad = {0.0f, 1.0f};
    focus(1);
    // Left at 0 stays at 0 before Right raises it; Up at 1 stays before Down lowers it.
    h.key_down(gui::Key::ArrowRight).key_down(gui::Key::ArrowLeft).key_down(gui::Key::ArrowDown).key_down(gui::Key::ArrowUp);
    h.frame();
    EXPECT_FLOAT_EQ(c.pad.x, 0.05f);
    EXPECT_FLOAT_EQ(c.pad.y, 0.95f);
}

}  // namespace
