// The keyboard step of knobs and faders with real focus and key consumption.
#include <optional>

#include <gtest/gtest.h>

#include "dravo_studio/controls/controls.hpp"
#include "gui/interaction.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using gui::Key;
using gui::Modifiers;

// Two focusable knobs; the first reports its step and whether the key was still there after it.
struct Panel {
    // The UI callback captures this, so a Panel has to stay where it was constructed.
    gui::testing::UiHarness h;
    float step = 0.0f;
    bool key_left_over = false;
    Key probe = Key::ArrowUp;
    gui::Id knob = gui::Id::from("knob-a");
    gui::Id other = gui::Id::from("knob-b");

    Panel() {
        h.set_ui([this](gui::Ui& ui) {
            const gui::Response a = gui::interact(ui, {{10, 10}, {50, 50}}, knob, gui::Sense::click_and_drag());
            // The step is taken before the probe looks for the key; in the other order the key
            // would be seen even when the step goes on to consume it.
            step = a.has_focus ? dravo_studio::keyboard_adjust_step(ui, a) : 0.0f;
            key_left_over = ui.ctx().interaction().key_pressed(probe);
            gui::interact(ui, {{60, 10}, {100, 50}}, other, gui::Sense::click_and_drag());
        });
        // The knobs run once before the focus is requested, and once more so that the tests start
        // with the first knob focused.
        h.frame();
        h.ctx().interaction().request_focus(knob);
        h.frame();
    }
    std::optional<gui::Id> focused() { return h.ctx().interaction().focused(); }
};

TEST(KeyboardAdjustStep, StepsByTheFirstAdjustKeyPressed) {
    struct Case {
        Key key;
        Modifiers mods;
        float step;
        bool consumed;
    };
    // Shift cuts an arrow step to a fifth, from 0.01 to 0.002, but leaves PageDown at 0.05. Home
    // and End step by a whole unit, the full 0 to 1 range. Ctrl, Alt and unrelated keys give 0 and
    // must leave the key for others.
    const Case cases[] = {{Key::ArrowUp, {}, 0.01f, true},
                          {Key::ArrowUp, Modifiers::shift_only(), 0.002f, true},
                          {Key::ArrowLeft, Modifiers::shift_only(), -0.002f, true},
                          {Key::ArrowRight, {}, 0.01f, true},
                          {Key::ArrowDown, {}, -0.01f, true},
                          {Key::PageUp, {}, 0.05f, true},
                          {Key::PageDown, Modifiers::shift_only(), -0.05f, true},
                          {Key::Home, {}, -1.0f, true},
                          {Key::End, {}, 1.0f, true},
                          {Key::ArrowUp, Modifiers::ctrl_only(), 0.0f, false},
                          {Key::ArrowUp, {.alt = true}, 0.0f, false},
                          {Key::A, {}, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(gui::key_name(c.key)) + (c.mods.ctrl ? "+ctrl" : "") + (c.mods.shift ? "+shift" : ""));
        // A new panel for each case keeps keys and focus from carrying over.
        Panel p;
        p.probe = c.key;
        p.h.input().modifiers = c.mods;
        p.h.key_down(c.key, c.mods);
        p.h.frame();
        EXPECT_FLOAT_EQ(p.step, c.step);
        EXPECT_EQ(p.key_left_over, !c.consumed);
        EXPECT_EQ(p.focused(), p.knob);
    }
}

TEST(KeyboardAdjustStep, ArrowsStayWithTheKnobWhileTabMovesOn) {
    Panel p;
    for (Key k : {Key::ArrowDown, Key::ArrowRight, Key::ArrowUp, Key::ArrowLeft}) {
        p.h.key(k).run_until_idle();
        EXPECT_EQ(p.focused(), p.knob);
    }
    p.h.key(Key::Tab).run_until_idle();
    EXPECT_EQ(p.focused(), p.other);
    // Tab has moved the focus away, so it is put back to let Escape start from the knob.
    p.h.ctx().interaction().request_focus(p.knob);
    p.h.frame();
    p.h.key(Key::Escape).run_until_idle();
    EXPECT_EQ(p.focused(), std::nullopt);
}

TEST(KeyboardAdjustStep, IsZeroForAWidgetWithoutTheFocus) {
    Panel p;
    // Starting at 1 makes the final 0 proof that the function ran. The key really is down, so only
    // the missing focus can explain the result.
    float step = 1.0f;
    p.h.key_down(Key::ArrowUp);
    p.h.run([&](gui::Ui& ui) {
        gui::Response other = gui::interact(ui, {{60, 10}, {100, 50}}, p.other, gui::Sense::click_and_drag());
        step = dravo_studio::keyboard_adjust_step(ui, other);
    });
    EXPECT_EQ(step, 0.0f);
}

}  // namespace
