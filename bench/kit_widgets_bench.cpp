// Costs of the kit's generic widgets, per frame as a window draws them. Goals: 100 buttons within
// 0.5 ms per frame; a 1,000-character label shortened by bisection within 50 us; one text field
// within 30 us; one split pane within 10 us (its two panes empty). Each figure but the bisection
// includes one frame's begin and end; BM_EmptyFrame measures that alone.
#include <string>

#include <benchmark/benchmark.h>

#include "dravo/components/button.hpp"
#include "dravo/components/split_pane.hpp"
#include "dravo/components/text_field.hpp"
#include "dravo/fonts/fonts.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/context.hpp"
#include "gui/font_set.hpp"
#include "gui/ui.hpp"

namespace {

// A context with the kit's fonts and theme, its atlas built by one first frame.
struct KitContext {
    gui::Context ctx;
    gui::RawInput input;
    KitContext() {
        dravo::install_kit_fonts(ctx);
        dravo::apply_theme(dravo::dark_theme(), ctx, false);
        frame([](gui::Ui&) {});
        frame([](gui::Ui&) {});
    }
    template <typename Draw>
    void frame(Draw&& draw) {
        gui::ContextScope scope(ctx);
        gui::Ui& ui = ctx.begin_pass(input);
        draw(ui);
        gui::FrameOutput out = ctx.end_pass();
        benchmark::DoNotOptimize(out.primitives.data());
        input.time += 1.0 / 60.0;
    }
};

// The frame around every widget below: subtract it from their figures.
void BM_EmptyFrame(benchmark::State& state) {
    KitContext k;
    for (auto _ : state) k.frame([](gui::Ui&) {});
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_HundredButtons(benchmark::State& state) {
    KitContext k;
    const dravo::ButtonVariant variants[] = {dravo::ButtonVariant::Accent, dravo::ButtonVariant::Neutral,
                                             dravo::ButtonVariant::Quiet, dravo::ButtonVariant::Danger,
                                             dravo::ButtonVariant::DangerSolid};
    const auto draw = [&](gui::Ui& ui) {
        for (int r = 0; r < 20; ++r) {
            gui::Ui row = ui.child({{0, r * 32.0f}, {1080, r * 32.0f + 30}});
            row.set_direction(gui::Direction::LeftToRight);
            for (int c = 0; c < 5; ++c)
                dravo::show_button(row, {.label = "Button " + std::to_string(r * 5 + c), .variant = variants[c],
                                         .accent = (r % 4 == 0) ? std::optional(gui::Color32::from_rgb(230, 140, 30)) : std::nullopt,
                                         .leading_icon = std::uint8_t(r % 3 == 0 ? 131 : 230)});
        }
    };
    for (auto _ : state) k.frame(draw);
    state.counters["buttons_per_s"] = benchmark::Counter(100.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HundredButtons)->Unit(benchmark::kMicrosecond);

void BM_BisectThousandCharacterLabel(benchmark::State& state) {
    KitContext k;
    std::string label;
    for (int i = 0; label.size() < 1000; ++i) label += "Take " + std::to_string(i) + " ";
    label.resize(1000);
    const gui::FontId font{13.0f, std::string(dravo::kButtonFamily)};
    // A new label every frame (its first letter cycles), so no layout of a probe is cached.
    std::size_t i = 0;
    for (auto _ : state)
        k.frame([&](gui::Ui& ui) {
            label[0] = char('A' + i++ % 26);
            benchmark::DoNotOptimize(dravo::shorten_label(ui.ctx().fonts(), label, font, 180.0f));
        });
    state.counters["labels_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BisectThousandCharacterLabel)->Unit(benchmark::kMicrosecond);

void BM_TextField(benchmark::State& state) {
    KitContext k;
    std::string text = "Take A, verse two";
    const dravo::TextField field{.id_salt = 1, .text = &text, .hint = "Name", .prefix = "#", .suffix = "bars",
                                 .status = {dravo::FieldStatusKind::Valid, std::nullopt}};
    for (auto _ : state)
        k.frame([&](gui::Ui& ui) {
            gui::Ui at = ui.child({{20, 20}, {600, 200}}, "field");
            benchmark::DoNotOptimize(dravo::show_text_field(at, field));
        });
    state.counters["fields_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextField)->Unit(benchmark::kMicrosecond);

void BM_SplitPane(benchmark::State& state) {
    KitContext k;
    const dravo::SplitPane pane{gui::Id::from("phrase-depth"), 154.8f, 96, 287, dravo::SplitPlacement::Bottom, false};
    for (auto _ : state)
        k.frame([&](gui::Ui& ui) {
            gui::Ui at = ui.child({{0, 0}, {1080, 600}}, "split");
            dravo::show_split_pane(at, pane, {}, {});
        });
    state.counters["panes_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SplitPane)->Unit(benchmark::kMicrosecond);

}  // namespace
