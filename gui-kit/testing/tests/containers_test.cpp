// Layers, panels, styled windows, scroll areas and the in-app fallback of a child viewport.
#include "gui/containers.hpp"

#include <gtest/gtest.h>

#include "gui/interaction.hpp"
#include "gui/layer.hpp"
#include "gui/painter.hpp"
#include "gui/testing/ui_harness.hpp"
#include "gui/viewport.hpp"

namespace {

using gui::Id;
using gui::Rect;
using gui::testing::UiHarness;

// Rects are written as min and max corners, not as position and size. The 44-point bar takes the
// full width of the 1080 × 694 screen, the side panel starts below it at y = 44, and the central
// panel gets the rest from x = 200. Call order decides this split: with the side panel first, it
// would reach up to y = 0.
TEST(Panels, EachPanelShrinksWhatIsLeft) {
    UiHarness h;
    Rect top, left, central;
    h.run([&](gui::Ui& ui) {
        top = gui::show_panel(ui, {.id = Id::from("bar"), .side = gui::PanelSide::Top, .size = 44.0f}, [](gui::Ui&) {});
        left = gui::show_panel(ui, {.id = Id::from("side"), .side = gui::PanelSide::Left, .size = 200.0f}, [](gui::Ui&) {});
        central = gui::central_panel(ui, gui::Color32::transparent(), {}, [](gui::Ui&) {});
    });
    EXPECT_EQ(top, (Rect{{0, 0}, {1080, 44}}));
    EXPECT_EQ(left, (Rect{{0, 44}, {200, 694}}));
    EXPECT_EQ(central, (Rect{{200, 44}, {1080, 694}}));
    EXPECT_TRUE(h.problems().empty());
}

// The window covers (60,60) to (360,260) and the red square lies wholly inside it, so the two
// compete for the same pixels.
TEST(Layers, TheForegroundStaysAboveAStyledWindowThatWasRaised) {
    UiHarness h;
    h.set_ui([](gui::Ui& ui) {
        gui::show_window(ui, {Id::from("w"), "Window", {60, 60}, {300, 200}}, [](gui::Ui& w) {
            w.painter().rect_filled(w.max_rect(), {}, gui::Color32::from_rgb(0, 0, 255));
        });
        gui::in_layer(ui, gui::Layer::Foreground, [](gui::Ui& top) {
            top.painter().rect_filled({{150, 150}, {200, 200}}, {}, gui::Color32::from_rgb(255, 0, 0));
        });
    });
    h.frame();
    // (250,220) is inside the window but outside the square, so the click goes to the window and
    // gives it a reason to come to the front.
    h.move(250, 220).press().release().run_until_idle();  // ImGui raises the clicked window
    gui::testing::Sample s = h.sample({175, 175});
    EXPECT_GT(s.r, 0.99f);
    EXPECT_LT(s.b, 0.01f);
    // Control sample beside the square: blue here shows that the window was drawn and the red
    // above isn't simply the lack of a window.
    EXPECT_GT(h.sample({250, 230}).b, 0.99f);
    EXPECT_TRUE(h.problems().empty());
}

// Scrolls the same list twice with the same wheel input, first uncovered, then under a foreground
// layer. Only the first may change the offset.
TEST(ScrollArea, TheWheelScrollsItOnlyWhileThePointerBelongsToIt) {
    UiHarness h;
    gui::ScrollAreaOutput out;
    bool cover = false;
    h.set_ui([&](gui::Ui& ui) {
        // Pushes the list down to y = 100, which makes its rect (0,100) to (300,300) and puts the
        // later pointer position (150,200) at its centre.
        ui.add_space(100);
        out = gui::scroll_area(ui, Id::from("list"), {{300, 200}}, [](gui::Ui& list) {
            for (int i = 0; i < 50; ++i) list.allocate_space({280, 20});
        });
        if (cover)
            gui::in_layer(ui, gui::Layer::Foreground, [](gui::Ui& top) {
                gui::register_layer_area(top, {{0, 0}, {400, 400}});
            });
    });
    h.frame();
    EXPECT_EQ(out.rect, (Rect{{0, 100}, {300, 300}}));
    // 50 rows of 20 plus 49 gaps of 3 make 1147 points. With 200 visible, 947 are left to scroll,
    // so the 80 expected below can't be cut off at the end of the list.
    EXPECT_NEAR(out.content_size.y, 50 * 20 + 49 * 3, 0.5);
    h.move(150, 200).wheel({0, -2}).run_until_idle();
    // Lays the list out once more after the scroll, so `out` holds the settled offset.
    h.frame();
    EXPECT_NEAR(out.offset.y, 80.0f, 0.5f) << "two lines of 40 points";
    cover = true;
    // Lets the covering layer register its area before the wheel turns; the layer must already be
    // known when the event is assigned to an owner.
    h.frame();
    // No new move: the pointer still rests at (150,200), inside both the list and the 400 × 400
    // cover.
    h.wheel({0, -2}).run_until_idle();
    h.frame();
    EXPECT_NEAR(out.offset.y, 80.0f, 0.5f) << "a layer above owns the wheel";
    EXPECT_TRUE(h.problems().empty());
}

// Clicks along the right end of a window's title bar until its close button answers.
bool click_close_button(UiHarness& h, Rect window, const bool& open) {
    // Tries up to 12 spots, from 4 to 37 points left of the right edge, so the test needn't know
    // where the button is exactly. `open` is a reference that the UI callback changes during
    // run_until_idle(), which ends the loop after the click that hits. For a window ending at x =
    // 360 the first try is x = 356.
    for (float dx = 4; dx < 40 && open; dx += 3) {
        h.move(window.max.x - dx, window.min.y + 9).press().release().run_until_idle();
    }
    return !open;
}

// No host is set here, so the contents are drawn inside the parent's own pass. The test expects
// that window at (60,60) with the builder's size.
TEST(ChildViewport, WithoutAShellItIsAnInAppWindowThatCloses) {
    UiHarness h;
    bool open = true;
    int shown = 0;
    h.set_ui([&](gui::Ui& ui) {
        if (!open) return;
        gui::ViewportBuilder b{Id::from("about"), "About", {300, 200}};
        // A true result means the user closed the window; the early return above then keeps it
        // from being shown again.
        if (gui::show_viewport_immediate(ui, b, [&](gui::Ui&) { ++shown; })) open = false;
    });
    h.frame();
    EXPECT_GT(shown, 0);
    EXPECT_TRUE(click_close_button(h, Rect::from_min_size({60, 60}, {300, 200}), open));
}

// Stands in for a shell and returns a preset answer: true for a window that was closed, nullopt
// for one that couldn't be opened. It doesn't call the contents, so any call the test counts comes
// from the in-app fallback.
struct FakeHost : gui::ViewportHost {
    std::optional<bool> answer;
    int runs = 0;
    std::optional<bool> run_immediate(gui::Context&, const gui::ViewportBuilder&,
                                      const std::function<void(gui::Ui&)>&) override {
        ++runs;
        return answer;
    }
};

// Two frames with one callback. In the first the host answers true: `closed` is set and the
// contents don't run. In the second it answers nullopt: the contents run once in-app and `closed`
// goes back to false. Two host runs show that the host is asked on both frames.
TEST(ChildViewport, AShellWindowReportsItsCloseAndAFailedOneFallsBackInApp) {
    UiHarness h;
    FakeHost host;
    h.ctx().set_viewport_host(&host);
    bool closed = false;
    int fallback = 0;
    h.set_ui([&](gui::Ui& ui) {
        closed = gui::show_viewport_immediate(ui, {Id::from("v"), "V"}, [&](gui::Ui&) { ++fallback; });
    });
    host.answer = true;
    h.frame();
    EXPECT_TRUE(closed);
    EXPECT_EQ(fallback, 0);
    host.answer = std::nullopt;  // no second window
    h.frame();
    EXPECT_FALSE(closed);
    EXPECT_EQ(fallback, 1);
    EXPECT_EQ(host.runs, 2);
}

// 2 starts a move and 10 to 17 start a resize at one edge or corner. 1 and 18 lie just outside
// these values and must give no command.
TEST(Viewport, HitTestCodesMapToNativeDragCommands) {
    using K = gui::ViewportCommand::Kind;
    using E = gui::ResizeEdge;
    struct Case {
        int code;
        std::optional<gui::ViewportCommand> command;
    } cases[] = {
        {2, gui::ViewportCommand{K::BeginMove}},         {10, gui::ViewportCommand{K::BeginResize, E::West}},
        {11, gui::ViewportCommand{K::BeginResize, E::East}}, {12, gui::ViewportCommand{K::BeginResize, E::North}},
        {13, gui::ViewportCommand{K::BeginResize, E::NorthWest}}, {14, gui::ViewportCommand{K::BeginResize, E::NorthEast}},
        {15, gui::ViewportCommand{K::BeginResize, E::South}}, {16, gui::ViewportCommand{K::BeginResize, E::SouthWest}},
        {17, gui::ViewportCommand{K::BeginResize, E::SouthEast}}, {1, std::nullopt}, {18, std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the code to a failure message; otherwise all rows would report the same line.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(gui::native_drag_command(c.code), c.command);
    }
}

}  // namespace

namespace {

// A host like the shell's: the child's pass runs nested in the parent's, in its own context.
struct NestedHost : gui::ViewportHost {
    // Created on the first run and then kept, so the child keeps its own state between passes.
    // Output is stored for the test to look at after the frame.
    std::unique_ptr<gui::Context> child;
    gui::FrameOutput output;
    std::optional<bool> run_immediate(gui::Context& parent, const gui::ViewportBuilder& b,
                                      const std::function<void(gui::Ui&)>& contents) override {
        if (!child) child = std::make_unique<gui::Context>(parent, b.id);
        // Makes the child current for its pass. Leaving the function restores the parent, which is
        // still in the middle of its own pass.
        gui::ContextScope scope(*child);
        gui::RawInput raw;
        raw.screen_rect = {{0, 0}, b.inner_size};
        gui::Ui& root = child->begin_pass(raw);
        contents(root);
        output = child->end_pass();
        return false;
    }
};

// Passes a value both ways through the shared memory: the parent stores 41, the child reads it and
// writes 42, and the parent finds 42 after the frame.
TEST(ChildViewport, ItsContextRunsNestedAndSharesMemoryFontsAndTextures) {
    UiHarness h;
    NestedHost host;
    h.ctx().set_viewport_host(&host);
    gui::Id key = gui::Id::from("shared");
    h.ctx().memory().insert_temp(key, 41);
    int seen = 0;
    h.run([&](gui::Ui& ui) {
        gui::show_viewport_immediate(ui, {Id::from("child"), "Child", {200, 100}}, [&](gui::Ui& w) {
            seen = w.ctx().memory().get_temp<int>(key).value_or(0);
            w.ctx().memory().insert_temp(key, 42);
            w.painter().text({10, 10}, "child", gui::FontId{14.0f}, gui::Color32::white());
            EXPECT_EQ(gui::ContextScope::current(), host.child.get());
        });
        EXPECT_EQ(gui::ContextScope::current(), &h.ctx()) << "the parent's scope is back";
        // Drawing after the child has returned checks that the parent's pass can go on.
        ui.painter().rect_filled({{0, 0}, {10, 10}}, {}, gui::Color32::white());
    });
    EXPECT_EQ(seen, 41);
    EXPECT_EQ(h.ctx().memory().get_temp<int>(key), 42);
    EXPECT_EQ(&host.child->fonts(), &h.ctx().fonts());
    EXPECT_EQ(&host.child->textures(), &h.ctx().textures());
    EXPECT_EQ(host.child->viewport_id(), Id::from("child"));
    EXPECT_FALSE(host.output.primitives.empty()) << "the child drew its text from the shared atlas";
    EXPECT_TRUE(host.output.textures_delta.empty()) << "texture uploads go out with the parent's frame";
    EXPECT_TRUE(h.problems().empty());
}

}  // namespace
