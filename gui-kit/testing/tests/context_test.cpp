/*
 * Tests the pass cycle of gui::Context: numbering, repaint requests, recovery from scopes left
 * open or exceptions, odd input, styles, and the scope that makes a context current. Most tests go
 * through UiHarness, whose run() makes one pass and refreshes problems(). Those about scopes and
 * exceptions use a bare Context, so they must open a ContextScope themselves before a pass.
 */
#include "gui/context.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/testing/ui_harness.hpp"
#include "gui/ui.hpp"

namespace {

using gui::Color32;
using gui::testing::UiHarness;

// Pass numbers start at 0 and rise by one per run(). A hidden sizing or repeated pass would call
// the callback again and add an entry to `passes`.
TEST(Context, OnePassPerFrame) {
    UiHarness h;
    std::vector<std::uint64_t> passes;
    for (int i = 0; i < 3; ++i) {
        h.run([&](gui::Ui& ui) {
            const gui::InputState& in = ui.ctx().input();
            passes.push_back(in.pass_nr);
            EXPECT_FALSE(in.is_sizing_pass());
            EXPECT_FALSE(in.will_discard());
            EXPECT_EQ(in.max_passes(), 1);
        });
    }
    EXPECT_EQ(passes, (std::vector<std::uint64_t>{0, 1, 2}));
}

// The default is infinity, meaning no repaint is due. NaN counts as "at once" and becomes 0.
TEST(Context, RepaintRequestsAndDiscards) {
    UiHarness h;
    EXPECT_TRUE(std::isinf(h.run([](gui::Ui&) {}).repaint_after));
    EXPECT_EQ(h.run([](gui::Ui& ui) { ui.ctx().request_repaint_after(0.5); }).repaint_after, 0.5);
    EXPECT_EQ(h.run([](gui::Ui& ui) { ui.ctx().request_repaint_after(NAN); }).repaint_after, 0.0);
    // `out` refers to the harness's stored output, so it has to be checked before the last run()
    // replaces it.
    const gui::FrameOutput& out = h.run([](gui::Ui& ui) {
        ui.ctx().request_repaint_after(0.2);
        ui.ctx().request_discard("menu width changed");
    });
    EXPECT_EQ(out.repaint_after, 0.0);  // a discard repaints at once instead of a second pass
    EXPECT_EQ(out.discard_reasons, std::vector<std::string>{"menu width changed"});
    EXPECT_TRUE(h.run([](gui::Ui&) {}).discard_reasons.empty());
}

// The three runs leave an id, a style colour and a window open in turn. They share one harness, so
// a later run also depends on the repair after the one before.
TEST(Context, AnUnbalancedScopeFailsTheStackCheck) {
    UiHarness h;
    h.run([](gui::Ui&) { ImGui::PushID("left open"); });
    ASSERT_FALSE(h.problems().empty());
    EXPECT_NE(h.problems().front().find("id stack"), std::string::npos) << h.problems().front();
    h.run([](gui::Ui&) { ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE); });
    EXPECT_FALSE(h.problems().empty());
    h.run([](gui::Ui&) { ImGui::Begin("stray window"); });
    EXPECT_FALSE(h.problems().empty());
    // The pass was repaired: the next frame is clean.
    h.run([](gui::Ui& ui) { ui.painter().rect_filled({{0, 0}, {10, 10}}, {}, Color32::white()); });
    EXPECT_TRUE(h.problems().empty());
}

// The exception skips end_pass(), leaving an open pass and a pushed id behind. The next
// begin_pass() on the same context has to clear both.
TEST(Context, APassAbandonedByAnExceptionDoesNotPoisonTheNext) {
    gui::Context ctx;
    {
        gui::ContextScope scope(ctx);
        try {
            gui::Ui& ui = ctx.begin_pass({});
            ImGui::PushID("unwound");
            (void)ui;
            throw std::runtime_error("widget failed");
        } catch (const std::runtime_error&) {
        }
    }
    gui::ContextScope scope(ctx);
    gui::RawInput in;
    // Later than the default time of the abandoned pass, so the clock plays no part in this test.
    in.time = 1.0;
    ctx.begin_pass(in);
    gui::FrameOutput out = ctx.end_pass();
    EXPECT_TRUE(out.stack_errors.empty());
}

TEST(Context, BadInputNeverTripsImGui) {
    // A clock that stands still or runs back, NaN sizes and scales: ImGui asserts on each of
    // these if they reach it (and Debian's build keeps its asserts).
    UiHarness h;
    struct Case {
        double time;
        gui::Vec2 size;
        float ppp;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Order matters, because a clock can only stand still or run back relative to the pass before:
    // 5.0 is followed by 5.0 again, then by 4.0. One harness is kept for all cases for the same
    // reason.
    const Case cases[] = {{5.0, {1080, 694}, 1.0f}, {5.0, {1080, 694}, 1.0f}, {4.0, {1080, 694}, 2.0f},
                          {NAN, {nan, -3}, nan},     {INFINITY, {1e30f, 0}, -1.0f}, {6.0, {0, 0}, 0.0f}};
    for (const Case& c : cases) {
        h.input().time = c.time;
        h.input().screen_rect = {{0, 0}, c.size};
        h.input().viewport.pixels_per_point = c.ppp;
        // A NaN coordinate must leave the context with no pointer position at all, as checked
        // inside the pass.
        h.move(nan, 3);
        h.run([](gui::Ui& ui) {
            ui.painter().rect_filled({{1, 1}, {20, 20}}, {}, Color32::white());
            EXPECT_GT(ui.ctx().input().delta_time, 0.0f);
            EXPECT_GT(ui.ctx().input().pixels_per_point, 0.0f);
            EXPECT_FALSE(ui.ctx().input().pointer.has_value());
        });
        EXPECT_TRUE(h.problems().empty());
    }
}

TEST(Context, StylesAreSharedAndProjectedPremultiplied) {
    UiHarness h;
    gui::Context& ctx = h.ctx();
    EXPECT_TRUE(ctx.style()->visuals.dark_mode);
    ctx.set_theme(gui::ThemePreference::Light);
    EXPECT_FALSE(ctx.style()->visuals.dark_mode);
    EXPECT_DOUBLE_EQ(ctx.style()->interaction.tooltip_delay, 0.45f);

    // A copy is edited and then installed. Comparing addresses afterwards shows that the context
    // keeps this very object and doesn't clone it.
    auto style = std::make_shared<gui::Style>(*ctx.style());
    style->visuals.window_fill = Color32::from_unmultiplied(200, 100, 0, 128);
    ctx.set_style(style);
    EXPECT_EQ(ctx.style().get(), style.get());
    h.run([&](gui::Ui& ui) {
        EXPECT_EQ(ui.style().get(), style.get());
        // Read inside the pass, because GetStyle() returns the style of ImGui's current context.
        const ImGuiStyle& im = ImGui::GetStyle();
        EXPECT_EQ(im.ScrollbarSize, 10.0f);
        EXPECT_EQ(im.Alpha, 1.0f);
        const ImVec4& bg = im.Colors[ImGuiCol_WindowBg];
        EXPECT_FLOAT_EQ(bg.x, 100 / 255.0f);  // premultiplied: (200·128 + 127) / 255 = 100
        // Green by the same formula: (100·128 + 127) / 255 = 50 after truncation. Alpha itself
        // stays 128.
        EXPECT_FLOAT_EQ(bg.y, 50 / 255.0f);
        EXPECT_FLOAT_EQ(bg.w, 128 / 255.0f);
    });
}

// Scopes behave like a stack: the inner one hands back `a`, the outer one hands back "none". Both
// ImGui's current context and gui's own are followed, since they have to change together.
TEST(Context, ScopesNestAndRestoreThePreviousContext) {
    gui::Context a;
    gui::Context b;
    EXPECT_EQ(gui::ContextScope::current(), nullptr);
    {
        gui::ContextScope sa(a);
        EXPECT_EQ(ImGui::GetCurrentContext(), a.imgui());
        {
            gui::ContextScope sb(b);
            EXPECT_EQ(ImGui::GetCurrentContext(), b.imgui());
            EXPECT_EQ(gui::ContextScope::current(), &b);
        }
        EXPECT_EQ(ImGui::GetCurrentContext(), a.imgui());
        EXPECT_EQ(gui::ContextScope::current(), &a);
    }
    EXPECT_EQ(gui::ContextScope::current(), nullptr);
}

TEST(Context, EditorThreadsShareImGuiThroughTheGate) {
    // Two plug-in editors in one process, each on its own thread with its own context.
    auto editor = [](int seed, bool* clean) {
        // Built on the thread that uses it, so the two editors share no harness.
        UiHarness h;
        *clean = true;
        for (int frame = 0; frame < 60; ++frame) {
            h.run([&](gui::Ui& ui) {
                for (int i = 0; i < 20; ++i) {
                    // Shifts the rectangles per seed and frame: seed 1 starts at x = 37, seed 2 at
                    // 74. The remainder keeps x below 900, so the right edge stays under 930 on
                    // the 1080-point screen.
                    float x = float((seed * 37 + i * 11 + frame) % 900);
                    ui.painter().rect(gui::Rect{{x, 10}, {x + 30, 40}}, gui::CornerRadius::same(4),
                                      Color32::from_rgb(10, 20, 30), {1.0f, Color32::white()});
                }
                ui.ctx().memory().insert_temp(gui::Id::from("frame"), frame);
            });
            *clean = *clean && h.problems().empty() && h.output().primitives.size() == 1;
        }
    };
    // Each thread writes its own element. The values may be read only after both joins, which
    // order those writes before the checks.
    bool clean[2] = {false, false};
    std::thread t1(editor, 1, &clean[0]);
    std::thread t2(editor, 2, &clean[1]);
    t1.join();
    t2.join();
    EXPECT_TRUE(clean[0]);
    EXPECT_TRUE(clean[1]);
}

}  // namespace
