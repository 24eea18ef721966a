// Costs of the kit's icons and animations. Goals: all 230 icons at 20 points within 0.5 ms per
// frame and 60k vertices; animate_value within 50 ns per call, without allocating, while a
// transition runs (the stored state is read, eased and written back); one status line within
// 20 us (badge, icon, elided message and caption, with the texts' layouts cached as they are from
// frame to frame).
#include <benchmark/benchmark.h>

#include "dravo/animation/animation.hpp"
#include "dravo/components/status_line.hpp"
#include "dravo/fonts/fonts.hpp"
#include "dravo/icons/icons.hpp"
#include "gui/context.hpp"
#include "gui/ui.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

// One frame drawing every icon id in a 20-point cell of a 23-column sheet.
void BM_AllIconsAt20(benchmark::State& state) {
    gui::Context ctx;
    gui::RawInput input;
    input.screen_rect = gui::Rect{{0, 0}, {600, 300}};
    std::size_t vertices = 0;
    for (auto _ : state) {
        gui::ContextScope scope(ctx);
        gui::Ui& ui = ctx.begin_pass(input);
        for (int id = 0; id < dravo::kIconCount; ++id) {
            const gui::Vec2 at{float(id % 23) * 24.0f + 2.0f, float(id / 23) * 24.0f + 2.0f};
            dravo::paint_icon(std::uint8_t(id), ui.painter(), {at, {at.x + 20.0f, at.y + 20.0f}}, gui::Color32::white());
        }
        gui::FrameOutput out = ctx.end_pass();
        vertices = 0;
        for (const auto& p : out.primitives) vertices += p.vertices.size();
        benchmark::DoNotOptimize(out.primitives.data());
        input.time += 1.0 / 60.0;
    }
    state.counters["vertices"] = double(vertices);
    state.counters["built_icons"] = [] {
        int n = 0;
        for (int id = 0; id < dravo::kIconCount; ++id) n += dravo::icon_shapes(std::uint8_t(id)).empty() ? 0 : 1;
        return double(n);
    }();
}
BENCHMARK(BM_AllIconsAt20)->Unit(benchmark::kMicrosecond);

// A context inside one open pass at input time 1 s, for calls that read the clock.
struct OpenPass {
    gui::Context ctx;
    gui::ContextScope scope{ctx};
    OpenPass() {
        gui::RawInput input;
        input.time = 1.0;
        ctx.begin_pass(input);
    }
    ~OpenPass() { ctx.end_pass(); }
};

void BM_AnimateValueRunning(benchmark::State& state) {
    OpenPass pass;
    gui::Context& ctx = pass.ctx;
    const gui::Id id = gui::Id::from("bench-fill");
    dravo::animate_value(0.2f, dravo::Easing::EaseOutCubic, ctx, id, 0.0f, false, false);
    // Fills the pass's log of repaint causes to its cap, so only the transition itself is counted.
    for (int i = 0; i < 64; ++i) dravo::animate_value(0.2f, dravo::Easing::EaseOutCubic, ctx, id, 1.0f, false, false);
    support::testing::AllocationScope allocations;
    for (auto _ : state) {
        auto v = dravo::animate_value(0.2f, dravo::Easing::EaseOutCubic, ctx, id, 1.0f, false, false);
        benchmark::DoNotOptimize(v);
    }
    state.counters["allocations"] = double(allocations.allocations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnimateValueRunning);

void BM_CyclePhaseRunning(benchmark::State& state) {
    OpenPass pass;
    gui::Context& ctx = pass.ctx;
    const gui::Id id = gui::Id::from("bench-busy");
    for (auto _ : state) benchmark::DoNotOptimize(dravo::cycle_phase(1.9f, ctx, id, false, true));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CyclePhaseRunning);

// Frames of 100 status lines each over one 29-point row; the figure is per line.
void BM_StatusLine(benchmark::State& state) {
    constexpr int kLinesPerFrame = 100;
    gui::Context ctx;
    dravo::install_kit_fonts(ctx);
    const dravo::Theme theme = dravo::dark_theme();
    dravo::StatusLine line;
    line.kind = dravo::StatusKind::Warning;
    line.message = "The audio device is unavailable; playback is paused until it returns";
    line.caption_parts = {"48 kHz", "256 frames", "rock"};
    gui::RawInput input;
    input.screen_rect = gui::Rect{{0, 0}, {1080, 694}};
    const gui::Rect row{{0, 665}, {1080, 694}};
    const auto frame = [&] {
        gui::ContextScope scope(ctx);
        gui::Ui& ui = ctx.begin_pass(input);
        for (int i = 0; i < kLinesPerFrame; ++i) {
            gui::Ui strip = ui.child(row);
            benchmark::DoNotOptimize(dravo::show_status_line(strip, line, theme));
        }
        gui::FrameOutput out = ctx.end_pass();
        benchmark::DoNotOptimize(out.primitives.data());
        input.time += 1.0 / 60.0;
    };
    // The first frames build the atlas and bake the glyphs the texts demand.
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations() * kLinesPerFrame);
}
BENCHMARK(BM_StatusLine)->Unit(benchmark::kMicrosecond);

}  // namespace
