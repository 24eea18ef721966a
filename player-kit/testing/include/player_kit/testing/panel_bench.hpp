// Benchmark passes of a panel: a context with the kit's and the studio fonts at 1080 × 694, three
// warm-up passes (fonts baked, textures generated and uploaded), then one pass (drawing and
// tessellation) per iteration, reported as frames per second. For benches only.
//
//   run_panel_passes(state, [&](gui::Ui& ui) { show_instrument_area(ui, view, part); });
#pragma once

#include <functional>

#include <benchmark/benchmark.h>

#include "dravo/fonts/fonts.hpp"
#include "gui/context.hpp"
#include "gui/ui.hpp"

namespace player_kit::testing {

inline void run_panel_passes(benchmark::State& state, const std::function<void(gui::Ui&)>& draw) {
    gui::Context ctx;
    dravo::install_kit_fonts(ctx);
    dravo::install_studio_fonts(ctx);
    gui::RawInput input;
    input.screen_rect = gui::Rect{{0, 0}, {1080, 694}};
    auto pass = [&] {
        gui::ContextScope scope(ctx);
        gui::Ui& ui = ctx.begin_pass(input);
        draw(ui);
        gui::FrameOutput out = ctx.end_pass();
        benchmark::DoNotOptimize(out.primitives.data());
        input.time += 1.0 / 60.0;
    };
    for (int i = 0; i < 3; ++i) pass();
    for (auto _ : state) pass();
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace player_kit::testing
