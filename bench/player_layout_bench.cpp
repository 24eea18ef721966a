// Costs of the player panel's layout. Goals: the whole player panel (transport, phrase display,
// contact panel with its four gesture columns) within 3 ms of CPU per frame, pass and
// tessellation, at 1080 × 694 for every role; the phrase split alone (empty panes) within 20 µs.
#include <benchmark/benchmark.h>

#include "gui/ui.hpp"
#include "player/session/settings.hpp"
#include "player_kit/panel/player_panel.hpp"
#include "player_kit/panel/split_layout.hpp"
#include "player_kit/testing/panel_bench.hpp"
#include "player_kit/testing/score_fixtures.hpp"

namespace {

using player::session::PartRole;

void BM_PlayerPanel(benchmark::State& state) {
    const auto role = PartRole(state.range(0));
    player_kit::PlayerView view;
    view.preset.role = role;
    view.identity.display_name = "Tessaly";
    view.identity.model_code = "TS-1 Practice Band";
    view.score = std::make_shared<const player::parts::PreparedScore>(player_kit::testing::score_for_role(role, 4));
    view.live = true;
    view.position_beats = 5.5;
    player_kit::PartViewState part;
    part.settings = player::session::default_settings_from_preset(view.preset);
    part.chart_text = part.settings.chart;
    player_kit::testing::run_panel_passes(
        state, [&](gui::Ui& ui) { benchmark::DoNotOptimize(player_kit::show_instrument_area(ui, view, part)); });
}
BENCHMARK(BM_PlayerPanel)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_PhraseSplit(benchmark::State& state) {
    const player_kit::SplitSettings settings = player_kit::player_split_settings(600.0f);
    player_kit::testing::run_panel_passes(state, [&](gui::Ui& ui) { player_kit::show_stored_split(ui, settings, {}, {}); });
}
BENCHMARK(BM_PhraseSplit)->Unit(benchmark::kMicrosecond);

}  // namespace
