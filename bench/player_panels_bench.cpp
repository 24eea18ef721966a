// Costs of the player's panels. Goals: the transport strip with its indicator block within 0.3 ms
// per frame with the textures cached (each role reported); each instrument finish generated
// within 25 ms; the controls' descriptions within 1 % of a strip frame while the accessibility
// sink is off (the "per_control" difference of the two BM_Controls runs without the sink, times the
// strip's six described controls, against BM_TransportStrip); the indicator lookups over a score
// of 100,000 notes stay bisections ("per_lookup").
#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

#include "dravo/fonts/fonts.hpp"
#include "gui/context.hpp"
#include "gui/interaction.hpp"
#include "gui/ui.hpp"
#include "player_kit/panel/descriptions.hpp"
#include "player_kit/panel/finish.hpp"
#include "player_kit/panel/indicators.hpp"
#include "player_kit/panel/transport.hpp"
#include "player_kit/testing/score_fixtures.hpp"

namespace {

using player::session::PartRole;

player::parts::PreparedScore score_of(PartRole role) {
    switch (role) {
        case PartRole::Bass: return player_kit::testing::bass_with_frets();
        case PartRole::Drums: return player_kit::testing::drum_beat(4);
        case PartRole::Guitar: return player_kit::testing::guitar_grips();
        default: return player_kit::testing::keys_with_pedal();
    }
}

// Passes of `draw` after one warm-up pass (fonts baked, textures generated and uploaded).
void run_passes(benchmark::State& state, const std::function<void(gui::Ui&, int)>& draw, bool sink = false) {
    gui::Context ctx;
    dravo::install_kit_fonts(ctx);
    dravo::install_studio_fonts(ctx);
    gui::RawInput input;
    input.screen_rect = gui::Rect{{0, 0}, {1080, 694}};
    ctx.interaction().set_accessibility_sink(sink);
    int frame = 0;
    auto pass = [&] {
        gui::ContextScope scope(ctx);
        gui::Ui& ui = ctx.begin_pass(input);
        draw(ui, frame++);
        gui::FrameOutput out = ctx.end_pass();
        benchmark::DoNotOptimize(out.primitives.data());
        input.time += 1.0 / 60.0;
    };
    for (int i = 0; i < 3; ++i) pass();
    for (auto _ : state) pass();
}

void BM_TransportStrip(benchmark::State& state) {
    const auto role = PartRole(state.range(0));
    player_kit::PlayerView view;
    view.preset.role = role;
    view.identity.display_name = "Tessaly";
    view.identity.model_code = "TS-1";
    view.score = std::make_shared<const player::parts::PreparedScore>(score_of(role));
    view.live = true;
    view.output_peak = 0.3f;
    player_kit::PartViewState part;
    part.settings.bpm = 112;
    run_passes(state, [&](gui::Ui& ui, int frame) {
        view.position_beats = 0.05 * frame;  // the indicators move every frame
        player_kit::PlayerAction action;
        player_kit::show_transport_strip(ui, {{0, 0}, {1080, 96}}, view, part, action);
        benchmark::DoNotOptimize(action);
    });
}
BENCHMARK(BM_TransportStrip)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_FinishTexture(benchmark::State& state) {
    const auto kind = player_kit::FinishKind(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(player_kit::generate_finish_image(kind).pixels.data());
}
BENCHMARK(BM_FinishTexture)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// Forty controls interact every pass; with `describe` each also publishes its description. The
// difference between the two is what the descriptions cost with the sink off.
constexpr int kControls = 40;
void controls_pass(gui::Ui& ui, bool describe) {
    const dravo::TextCatalog catalog = player_kit::app_catalogue(dravo::Language::English);
    for (int i = 0; i < kControls; ++i) {
        const gui::Rect r{{10.0f + float(i % 10) * 100.0f, 10.0f + float(i / 10) * 40.0f},
                          {100.0f + float(i % 10) * 100.0f, 40.0f + float(i / 10) * 40.0f}};
        const player_kit::ControlFacts facts{.texts = {"Kick"}, .value = double(i)};
        const gui::Response resp = player_kit::interact_control(ui, r, ui.id().with(std::uint64_t(i)),
                                                                gui::Sense::click_only(),
                                                                player_kit::PlayerControl::DrumFader, facts);
        if (describe) player_kit::publish_description(ui, resp, player_kit::PlayerControl::DrumFader, catalog, facts);
        benchmark::DoNotOptimize(resp);
    }
}

void per_control(benchmark::State& state) {
    state.counters["per_control"] = benchmark::Counter(
        double(kControls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ControlsWithoutDescriptions(benchmark::State& state) {
    run_passes(state, [](gui::Ui& ui, int) { controls_pass(ui, false); });
    per_control(state);
}
BENCHMARK(BM_ControlsWithoutDescriptions)->Unit(benchmark::kMicrosecond);

void BM_ControlsWithDescriptionsSinkOff(benchmark::State& state) {
    run_passes(state, [](gui::Ui& ui, int) { controls_pass(ui, true); });
    per_control(state);
}
BENCHMARK(BM_ControlsWithDescriptionsSinkOff)->Unit(benchmark::kMicrosecond);

void BM_ControlsWithDescriptionsSinkOn(benchmark::State& state) {
    run_passes(state, [](gui::Ui& ui, int) { controls_pass(ui, true); }, true);
    per_control(state);
}
BENCHMARK(BM_ControlsWithDescriptionsSinkOn)->Unit(benchmark::kMicrosecond);

void BM_IndicatorLookupsDenseScore(benchmark::State& state) {
    const auto score = player_kit::testing::dense_keys(100'000);
    const player_kit::HandIndex hands = player_kit::build_hand_index(score);
    std::uint64_t tick = 0;
    for (auto _ : state) {
        tick = (tick + 7919) % score.length_ticks;
        benchmark::DoNotOptimize(player_kit::chord_label_at(score, tick));
        benchmark::DoNotOptimize(player_kit::hand_sounds_at(hands, score, 0, tick));
        benchmark::DoNotOptimize(player_kit::hand_sounds_at(hands, score, 1, tick));
        benchmark::DoNotOptimize(player_kit::damper_down_at(score, tick));
        benchmark::DoNotOptimize(player_kit::drum_bar_at(score, tick));
    }
    state.counters["per_lookup"] =
        benchmark::Counter(5.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IndicatorLookupsDenseScore);

}  // namespace
