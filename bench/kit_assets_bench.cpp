// Costs of the kit's fonts, images and title bar. Goals: the built-in CJK font decoded within
// 200 ms; all fonts installed and baked within 500 ms at one pixel per point; studio_label_font
// within 200 ns without allocating; the stage print decoded within 20 ms; a 768 x 512 image halved
// within 1 ms; the title bar controls and the edge handling within 0.05 ms per frame.
#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include "dravo/fonts/fonts.hpp"
#include "dravo/fonts/studio_label.hpp"
#include "dravo/images/print.hpp"
#include "dravo/shell/window_controls.hpp"
#include "dravo/shell/window_edges.hpp"
#include "font_assets/cjk_font.hpp"
#include "font_assets/fonts.hpp"
#include "gui/context.hpp"
#include "gui/ui.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

template <typename Draw>
void run_pass(gui::Context& ctx, gui::RawInput& input, const Draw& draw) {
    gui::ContextScope scope(ctx);
    gui::Ui& ui = ctx.begin_pass(input);
    draw(ui);
    gui::FrameOutput out = ctx.end_pass();
    benchmark::DoNotOptimize(out.primitives.data());
    input.time += 1.0 / 60.0;
    input.events.clear();
}

void BM_BuiltinCjkDecode(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = font_assets::decode_brotli_font(font_assets::builtin_cjk_compressed());
        if (!bytes) state.SkipWithError("the built-in CJK font did not decode");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(font_assets::builtin_cjk_compressed().size()));
}
BENCHMARK(BM_BuiltinCjkDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

// The CJK bytes load once per process (the first iteration pays for it, like the program's start).
void BM_InstallAndBakeAllFonts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto ctx = std::make_unique<gui::Context>();
        gui::RawInput input;
        state.ResumeTiming();
        dravo::install_kit_fonts(*ctx);
        dravo::install_studio_fonts(*ctx);
        run_pass(*ctx, input, [](gui::Ui&) {});  // the first pass bakes the atlas
        state.PauseTiming();
        ctx.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InstallAndBakeAllFonts)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StudioLabelFont(benchmark::State& state) {
    gui::Context ctx;
    gui::RawInput input;
    dravo::install_kit_fonts(ctx);
    dravo::install_studio_fonts(ctx);
    run_pass(ctx, input, [&](gui::Ui& ui) {
        const std::string_view labels[] = {"REVERB", "混响", "压缩器", "Привет", "DRIVE", "均衡器"};
        const std::string_view families[] = {"barlow", "serif", "script", "digital"};
        std::size_t i = 0;
        const support::testing::AllocationScope scope;
        for (auto _ : state) {
            benchmark::DoNotOptimize(
                dravo::studio_label_font(ui, families[i % 4], labels[i % 6], 22.0f, (i & 8) != 0));
            ++i;
        }
        state.counters["allocs"] = double(scope.allocations());
    });
}
BENCHMARK(BM_StudioLabelFont)->Unit(benchmark::kNanosecond);

void BM_PlayerPrintDecode(benchmark::State& state) {
    for (auto _ : state) {
        auto print = dravo::decode_print_png(dravo::player_print_source());
        if (!print) state.SkipWithError("the stage print did not decode");
        benchmark::DoNotOptimize(print);
    }
}
BENCHMARK(BM_PlayerPrintDecode)->Unit(benchmark::kMillisecond);

void BM_HalveImage(benchmark::State& state) {
    const auto print = dravo::decode_print_png(dravo::player_print_source());
    if (!print) {
        state.SkipWithError("the stage print did not decode");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(dravo::halve_image(*print->base));
    state.SetItemsProcessed(state.iterations() * 384 * 256);
}
BENCHMARK(BM_HalveImage)->Unit(benchmark::kMicrosecond);

// Only the title bar's own calls are timed, not the pass around them.
void BM_TitleBarAndEdges(benchmark::State& state) {
    gui::Context ctx;
    gui::RawInput input;
    dravo::install_kit_fonts(ctx);
    const auto labels = dravo::window_control_labels(dravo::Language::English);
    // The pointer alternates between the controls and the west edge.
    const std::vector<gui::Event> moves[2] = {{gui::PointerMoved{{1020, 20}}}, {gui::PointerMoved{{4, 300}}}};
    std::size_t frame = 0;
    for (auto _ : state) {
        input.events = moves[frame++ % 2];
        double seconds = 0.0;
        run_pass(ctx, input, [&](gui::Ui& ui) {
            const auto start = std::chrono::steady_clock::now();
            gui::Ui bar = ui.child({{1000, 9}, {1080, 35}});
            auto style = dravo::window_control_style(ctx);
            benchmark::DoNotOptimize(dravo::show_window_control_button(
                bar, style, dravo::viewport_maximized_flag(ctx), dravo::read_current_viewport_flag(ctx), labels));
            dravo::handle_window_resize_edges(ctx);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_TitleBarAndEdges)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
