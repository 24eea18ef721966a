// Text costs of the toolkit. Goals: the default atlas with the built-in CJK font (the common
// simplified and Japanese sets at 20 px, plus the default Latin bands) built within 300 ms at one
// pixel per point; 1,000 mixed labels laid out and painted within 1 ms per pass.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "font_assets/fonts.hpp"
#include "gui/context.hpp"
#include "gui/font_set.hpp"
#include "gui/painter.hpp"
#include "gui/ui.hpp"

namespace {

// Decompressed once, on first use, and kept until the program exits. A failed decompression gives
// an empty vector, which callers can test for.
const std::vector<std::uint8_t>& cjk_bytes() {
    static const std::vector<std::uint8_t> bytes =
        font_assets::decompress_brotli(font_assets::builtin_cjk_compressed()).value_or(std::vector<std::uint8_t>{});
    return bytes;
}

gui::FontDefinitions with_cjk() {
    gui::FontDefinitions defs = gui::FontDefinitions::defaults();
    // The font data refers to bytes that must stay alive as long as the fonts do, which the static
    // vector guarantees. Last priority puts this font behind the default proportional ones.
    defs.add("cjk", gui::FontData::from_static(cjk_bytes()), gui::kProportional, gui::FontPriority::Last);
    return defs;
}

// One complete pass around `draw`, shared by both benchmarks so that they time the same sequence.
// The scope spans begin_pass to end_pass, and the time step keeps successive passes distinct.
void run_pass(gui::Context& ctx, gui::RawInput& input, const auto& draw) {
    gui::ContextScope scope(ctx);
    gui::Ui& ui = ctx.begin_pass(input);
    draw(ui);
    gui::FrameOutput out = ctx.end_pass();
    benchmark::DoNotOptimize(out.primitives.data());
    input.time += 1.0 / 60.0;
}

void BM_DefaultCjkAtlas(benchmark::State& state) {
    // Besides catching a failure, this call forces the one-time decompression to happen before any
    // timing starts.
    if (cjk_bytes().empty()) {
        state.SkipWithError("the built-in CJK font did not decompress");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs a fresh context, since a used one would already have its atlas. It
        // lives on the heap so that it can be destroyed by reset() while the timer is paused.
        auto ctx = std::make_unique<gui::Context>();
        gui::RawInput input;
        ctx->set_fonts(with_cjk());
        state.ResumeTiming();
        run_pass(*ctx, input, [](gui::Ui&) {});  // the first pass bakes the atlas
        state.PauseTiming();
        const auto size = ctx->fonts().atlas_size();
        state.counters["atlas_w"] = size[0];
        state.counters["atlas_h"] = size[1];
        ctx.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DefaultCjkAtlas)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MixedLabelsPass(benchmark::State& state) {
    gui::Context ctx;
    gui::RawInput input;
    ctx.set_fonts(with_cjk());
    const char* words[] = {"Reverb", "Pre-delay", "混响", "音量", "Überblendung", "ディレイ", "Gain", "低音",
                           "Présence", "Tone stack"};
    std::vector<std::string> labels;
    // The trailing number makes every label distinct, so no two share a layout text. Label 123
    // joins words 3 and 2: "音量 混响 123".
    for (int i = 0; i < 1000; ++i) labels.push_back(fmt::format("{} {} {}", words[i % 10], words[(i / 10) % 10], i));
    const auto draw = [&](gui::Ui& ui) {
        for (int i = 0; i < 1000; ++i) {
            const float x = float(i % 10) * 100.0f, y = float(i / 10) * 7.0f;
            // Sizes cycle with period 3 and the elided branch with period 4, so over 12 labels
            // each size meets both ways of drawing.
            const gui::FontId font{i % 3 == 0 ? 13.0f : i % 3 == 1 ? 11.0f : 17.5f};
            if (i % 4 == 0) {
                // A quarter of the labels are laid out explicitly and cut to a width of 60; the
                // rest go through the painter's plain text call.
                ui.painter().galley({x, y}, *ctx.fonts().layout(labels[i], font, gui::TextWrap::Elide, 60.0f),
                                    gui::Color32::white());
            } else {
                ui.painter().text({x, y}, labels[i], font, gui::Color32::white());
            }
        }
    };
    for (int i = 0; i < 3; ++i) run_pass(ctx, input, draw);  // glyphs demanded, baked, settled
    for (auto _ : state) run_pass(ctx, input, draw);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MixedLabelsPass)->Unit(benchmark::kMicrosecond);

}  // namespace
