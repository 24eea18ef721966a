// The title bar in a headless window: the drag area under the row, double-click maximize and
// restore, the drag hook or the native move, the row's buttons winning the pointer, the close
// control, and the product mark taking no room when there is none.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/chrome/title_bar.hpp"

namespace player_kit {
namespace {

using Kind = gui::ViewportCommand::Kind;

// Runs the title bar in a 900 by 120 headless window and checks the window commands it sends. The
// fixture redraws the bar each frame from a copy of its inputs, with the mark and the hook as
// currently set, so tests can change them between frames. step() gathers the kinds of command sent
// by the frames it runs, and sent() searches that list; frames run directly on the harness leave
// no trace there. A test that needs a maximized window sets that state itself.
struct TitleFixture {
    testing_support::Fixture app;
    gui::testing::UiHarness h;
    TitleBarInputs in;
    std::optional<gui::TextureId> mark;
    int hook_calls = 0;
    bool use_hook = false;
    bool closed = false;

    TitleFixture() {
        h.input().screen_rect = {{0, 0}, {900, 120}};
        dravo::apply_theme(dravo::dark_theme(), h.ctx(), true);
        in.style = dravo::window_control_style(h.ctx());
        in.labels = dravo::window_control_labels(dravo::Language::English);
        in.identity = app.model->identity;
        h.set_ui([this](gui::Ui& ui) {
            TitleBarInputs now = in;
            now.product_mark = mark;
            if (use_hook) now.drag_hook = [this] { ++hook_calls; };
            // The call stands left of ||, so the bar is still drawn once closed is true; the flag
            // then stays set for the rest of the test.
            closed = show_title_bar(ui, now, *app.model) || closed;
        });
        h.frame();
    }
    std::vector<Kind> sent_since;  // the window commands of the frames run through step()
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            for (const gui::ViewportCommand& c : h.frame().platform.viewport_commands) sent_since.push_back(c.kind);
    }
    bool sent(Kind k) const { return std::find(sent_since.begin(), sent_since.end(), k) != sent_since.end(); }
    // Starts by dropping earlier commands, so sent() afterwards speaks of this double click alone.
    // The two clicks are three frames apart with no advance() between them.
    void double_click(float x, float y) {
        sent_since.clear();
        h.move(x, y);
        step();
        h.press().release();
        step(3);
        h.press().release();
        step(3);
    }
};

TEST(TitleBar, DoubleClickMaximizesAndRestores) {
    TitleFixture f;
    f.double_click(600, 22);
    EXPECT_TRUE(f.sent(Kind::Maximize));
    f.h.input().viewport.maximized = true;
    // Puts time between the two double clicks so that they aren't counted as one run of clicks.
    f.h.advance(1.0);
    f.step();
    f.double_click(600, 22);
    EXPECT_TRUE(f.sent(Kind::Restore));
    EXPECT_FALSE(f.sent(Kind::Maximize));
}

TEST(TitleBar, DraggingMovesTheWindowOrCallsTheHook) {
    for (const bool hook : {false, true}) {
        SCOPED_TRACE(hook ? "hook" : "native");
        TitleFixture f;
        f.use_hook = hook;
        f.h.move(600, 22).press();
        f.step();
        f.h.move(640, 30);
        f.step();
        f.h.move(680, 34);
        f.step(2);
        EXPECT_EQ(f.sent(Kind::BeginMove), !hook);
        // The drag spans several moves and frames, yet the hook runs once.
        EXPECT_EQ(f.hook_calls, hook ? 1 : 0);
    }
}

TEST(TitleBar, ButtonsOnTheBarTakeThePointerFromTheDragArea) {
    TitleFixture f;
    const gui::AccessNode* file = f.h.a11y().find(gui::Role::Button, "File");
    ASSERT_NE(file, nullptr);
    f.double_click(file->rect.center().x, file->rect.center().y);
    EXPECT_FALSE(f.sent(Kind::Maximize));  // it opened and closed File instead
    f.h.advance(1.0);
    // Looked up again because the frames in between rebuilt the tree and the old node pointer no
    // longer holds.
    f.h.click(*f.h.a11y().find(gui::Role::Button, "File"));
    EXPECT_NE(f.h.a11y().find(gui::Role::Button, "New performance"), nullptr);
    // The close control reports itself.
    f.h.move(1000, 300).key(gui::Key::Escape);
    f.h.run_until_idle();
    const gui::AccessNode* close = f.h.a11y().find(gui::Role::Button, "Close");
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(f.closed);
    f.h.click(*close);
    EXPECT_TRUE(f.closed);
}

TEST(TitleBar, AMissingProductMarkLeavesNoGap) {
    const auto name_left = [](std::optional<gui::TextureId> mark) {
        TitleFixture f;
        f.mark = mark;
        // The constructor's frame was drawn before the mark was set, so another is needed.
        f.h.frame();
        const gui::AccessNode* name = f.h.a11y().find(gui::Role::Label, f.in.identity.display_name);
        return name ? name->rect.min.x : -1.0f;
    };
    const float without = name_left(std::nullopt);
    EXPECT_FLOAT_EQ(without, 14.0f);  // the bar's left margin
    // A default texture id still counts as a mark, since it is the filled optional that makes room
    // for one.
    EXPECT_GE(name_left(gui::TextureId{}), 14.0f + kProductMarkSide);
}

TEST(TitleBar, HairlineFollowsTheFillsBrightness) {
    EXPECT_EQ(title_bar_hairline_colour(gui::Color32::from_rgb(240, 240, 240)),
              gui::Color32::from_rgba_premultiplied(110, 110, 110, 110));
    // Red 128 with no green or blue takes the stronger line, while red 127 with both at 255 takes
    // the weaker one, so the switch lies between those two red values. Equal premultiplied parts
    // mean white at that alpha.
    EXPECT_EQ(title_bar_hairline_colour(gui::Color32::from_rgb(128, 0, 0)),
              gui::Color32::from_rgba_premultiplied(110, 110, 110, 110));
    EXPECT_EQ(title_bar_hairline_colour(gui::Color32::from_rgb(127, 255, 255)),
              gui::Color32::from_rgba_premultiplied(14, 14, 14, 14));
}

}  // namespace
}  // namespace player_kit

namespace player_kit {
namespace {

TEST(TitleBar, StandaloneInputsFollowTheActiveLanguage) {
    gui::testing::UiHarness h;
    const ProductIdentity id{"Tessaly", "TS-01", 0};
    EXPECT_EQ(standalone_title_bar_inputs(h.ctx(), id, std::nullopt).labels,
              dravo::window_control_labels(dravo::Language::English));
    dravo::store_active_language(h.ctx(), dravo::Language::German);
    const TitleBarInputs in = standalone_title_bar_inputs(h.ctx(), id, gui::TextureId{});
    EXPECT_EQ(in.labels, dravo::window_control_labels(dravo::Language::German));
    // Without this, a German catalogue that fell back to English would pass the check above.
    EXPECT_NE(in.labels.close, "Close");
    EXPECT_TRUE(in.controls_shown);
    EXPECT_FALSE(in.drag_hook);
    EXPECT_TRUE(in.product_mark.has_value());
    EXPECT_EQ(in.identity, id);
}

}  // namespace
}  // namespace player_kit
