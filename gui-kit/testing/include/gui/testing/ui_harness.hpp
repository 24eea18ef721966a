// Runs toolkit frames without a GPU or an X server: a 1080 × 694 point screen at one pixel per
// point, an injected clock and no settings file. After every frame it checks what a renderer
// would be handed: no vertex of alpha 0 with colour, every coordinate finite, every index in
// range, and every scope closed.
//
//   gui::testing::UiHarness h;
//   h.run([](gui::Ui& ui) { ui.painter().rect_filled(r, {}, colour); });
//   EXPECT_TRUE(h.problems().empty());
//   EXPECT_EQ(h.log().shapes().size(), 1u);
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/accessibility.hpp"
#include "gui/context.hpp"
#include "gui/input.hpp"
#include "gui/shape.hpp"
#include "gui/ui.hpp"

namespace gui::testing {

// The painter calls of the frames run so far (cleared at the start of every frame).
class ShapeLog : public ShapeObserver {
public:
    void on_shape(const ShapeRecord& shape) override { shapes_.push_back(shape); }
    const std::vector<ShapeRecord>& shapes() const { return shapes_; }
    void clear() { shapes_.clear(); }

private:
    std::vector<ShapeRecord> shapes_;
};

// Premultiplied colour as floats 0..1, the result of compositing triangles at a point.
struct Sample {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

class UiHarness {
public:
    static constexpr Vec2 kScreenSize{1080.0f, 694.0f};
    static constexpr double kFrameStep = 1.0 / 60.0;

    UiHarness();
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    Context& ctx() { return ctx_; }
    // The input of the next frame; its time is the injected clock.
    RawInput& input() { return input_; }
    void set_time(double seconds) { input_.time = seconds; }

    // Scripted input for the UI set here: events queue up and go out with the next frame.
    //   h.set_ui(draw); h.frame(); h.move(40, 20).press().release().run_until_idle();
    // The accessibility sink is on, so every described widget leaves a node.
    void set_ui(std::function<void(Ui&)> draw) { ui_ = std::move(draw); }
    UiHarness& move(float x, float y);
    UiHarness& press(PointerButton button = PointerButton::Primary);
    UiHarness& release(PointerButton button = PointerButton::Primary);
    UiHarness& pointer_gone();
    UiHarness& wheel(Vec2 delta, WheelUnit unit = WheelUnit::Line);
    // A press and release of `key`; key_down/key_up for one half.
    UiHarness& key(Key key, Modifiers modifiers = {});
    UiHarness& key_down(Key key, Modifiers modifiers = {}, bool repeat = false);
    UiHarness& key_up(Key key, Modifiers modifiers = {});
    UiHarness& text(std::string text);
    UiHarness& focus_window(bool focused);
    UiHarness& event(Event event);
    // Moves the clock on without running a frame.
    UiHarness& advance(double seconds);
    // One pass of the UI with the queued events; the clock moves on by a frame step.
    const FrameOutput& frame();
    // Passes until nothing is queued and no repaint is due now, at most `max_passes`; returns
    // how many ran.
    int run_until_idle(int max_passes = 10);
    const AccessibilityOutput& a11y() const { return output_.accessibility; }
    // Clicks the middle of a node and runs until idle.
    UiHarness& click(const AccessNode& node);

    // Runs one frame (begin, `draw`, end) and checks its output; the clock then moves on by one
    // frame step.
    const FrameOutput& run(const std::function<void(Ui&)>& draw);

    const FrameOutput& output() const { return output_; }
    const ShapeLog& log() const { return log_; }
    // What the last frame's checks found; empty when the frame was sound.
    const std::vector<std::string>& problems() const { return problems_; }

    // Every vertex the last frame's primitives use, once each.
    std::vector<Vertex> vertices() const;
    // The last frame's triangles composited at point p, in drawing order (textures taken as
    // white, clip rects honoured).
    Sample sample(Vec2 p) const;

private:
    void check_frame();

    Context ctx_;
    RawInput input_;
    std::function<void(Ui&)> ui_;
    Vec2 pointer_;
    FrameOutput output_;
    ShapeLog log_;
    std::vector<std::string> problems_;
};

}  // namespace gui::testing
