// Costs of the player panel's layout. Goals: the whole player panel (transport, phrase display,
// contact panel with its four gesture columns) within 3 ms of CPU per frame, pass and
// tessellation, at 1080 × 694 for every role; the phrase split alone (empty panes) within 20 µs.
#include <functional>

#include <benchmark/benchmark.h>

#include "dravo/fonts/fonts.hpp"
#include "gui/context.hpp"
#include "gui/ui.hpp"
#include "player/session/settings.hpp"
#include "player_kit/panel/player_panel.hpp"
#include "player_kit/panel/split_layout.hpp"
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

// Passes of `draw` after a few warm-up passes (fonts baked, textures generated and uploaded).
void run_passes(benchmark::State& state, const std::function<void(gui::Ui&)>& draw) {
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

void BM_PlayerPanel(benchmark::State& state) {
    const auto role = PartRole(state.range(0));
    player_kit::PlayerView view;
    view.preset.role = role;
    view.identity.display_name = "Tessaly";
    view.identity.model_code = "TS-1 Practice Band";
    view.score = std::make_shared<const player::parts::PreparedScore>(score_of(role));
    view.live = true;
    view.position_beats = 5.5;
    player_kit::PartViewState part;
    part.settings = player::session::default_settings_from_preset(view.preset);
    part.chart_text = part.settings.chart;
    run_passes(state, [&](gui::Ui& ui) { benchmark::DoNotOptimize(player_kit::show_instrument_area(ui, view, part)); });
}
BENCHMARK(BM_PlayerPanel)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_PhraseSplit(benchmark::State& state) {
    const player_kit::SplitSettings settings = player_kit::player_split_settings(600.0f);
    run_passes(state, [&](gui::Ui& ui) { player_kit::show_stored_split(ui, settings, {}, {}); });
}
BENCHMARK(BM_PhraseSplit)->Unit(benchmark::kMicrosecond);

}  // namespace
