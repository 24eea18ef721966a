// Costs of the display and its score roll. Goals: a frame of the display over a 16-beat page of
// 400 notes within 0.5 ms in either view (rhythm and note detail, each role reported; the
// "empty frame" run is the toolkit's own share of a pass; the long score shows the cost of a take
// far longer than its page); layout_bass_tab over 64 notes within
// 20 µs.
#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

#include "player_kit/testing/panel_bench.hpp"

#include "dravo/fonts/fonts.hpp"
#include "gui/context.hpp"
#include "gui/interaction.hpp"
#include "gui/ui.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player_kit/display/display_panel.hpp"
#include "player_kit/display/note_detail.hpp"
#include "player_kit/display/tablature.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace {

using player::parts::PreparedScore;
using player::parts::ScoreNote;
using player::session::PartRole;

constexpr std::uint16_t kBeat = 960;

// `beats` beats, one chord a bar, `notes` notes spread evenly with pitches, strings and frets
// cycling.
PreparedScore page_score(PartRole role, std::size_t notes, std::uint64_t beats = 16) {
    PreparedScore s;
    s.role = role;
    s.ticks_per_quarter = kBeat;
    s.length_ticks = beats * kBeat;
    const char* chords[] = {"G", "D/F#", "Em7", "Cadd9"};
    for (std::uint64_t bar = 0; bar < beats / 4; ++bar)
        s.chords.push_back({chords[bar % 4], bar * 4 * kBeat, (bar + 1) * 4 * kBeat});
    for (std::size_t i = 0; i < notes; ++i) {
        ScoreNote n;
        n.start = i * s.length_ticks / notes;
        n.end = n.start + kBeat / 2;
        n.key = std::uint8_t(role == PartRole::Drums ? 36 + i % 24 : 40 + (i * 7) % 36);
        n.velocity = std::uint8_t(40 + (i * 13) % 87);
        n.lane = std::uint8_t(i % 4);
        n.positioned = 1;
        n.fret = std::uint8_t(i % 13);
        s.notes.push_back(n);
    }
    if (!player::parts::finalize_score(s)) std::abort();
    return s;
}

// The shared panel passes (the studio fonts installed too, which the display does not draw).
void run_passes(benchmark::State& state, const std::function<void(gui::Ui&)>& draw) {
    player_kit::testing::run_panel_passes(state, draw);
}

void BM_EmptyFrame(benchmark::State& state) {
    run_passes(state, [](gui::Ui&) {});
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void run_display(benchmark::State& state, PartRole role, bool detail, PreparedScore score) {
    player_kit::PlayerView view;
    view.preset.role = role;
    view.identity.display_name = "Tessaly";
    view.catalogue = player_kit::app_catalogue(dravo::Language::English);
    view.score = std::make_shared<const PreparedScore>(std::move(score));
    view.live = true;
    view.position_beats = 6.4;
    player_kit::PartViewState part;
    part.settings.chart = "G | D/F# | Em7 | Cadd9";
    part.chart_text = part.settings.chart;
    part.selection = {true, 4, 7};
    run_passes(state, [&](gui::Ui& ui) {
        gui::Ui panel = ui.child({{0, 0}, {1080, 170}}, "display");
        if ((player_kit::read_note_detail(panel, view) == 1) != detail)
            player_kit::store_note_detail(panel, view, !detail);
        player_kit::PlayerAction slot;
        player_kit::show_display_panel(panel, view, part, slot);
    });
}

// Arguments: role, note detail (0 rhythm, 1 piano roll).
void BM_DisplayPage400Notes(benchmark::State& state) {
    const auto role = PartRole(state.range(0));
    run_display(state, role, state.range(1) != 0, page_score(role, 400));
}
BENCHMARK(BM_DisplayPage400Notes)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"role", "detail"})
    ->Unit(benchmark::kMicrosecond);

// A long take: one page of 4,096 beats and 100,000 notes, to show what the whole-score pitch range
// of the piano roll costs beyond the page.
void BM_DisplayLongScore(benchmark::State& state) {
    run_display(state, PartRole::Keys, state.range(0) != 0, page_score(PartRole::Keys, 100000, 4096));
}
BENCHMARK(BM_DisplayLongScore)->ArgName("detail")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LayoutBassTab64Notes(benchmark::State& state) {
    const auto score = std::make_shared<const PreparedScore>(page_score(PartRole::Bass, 64));
    const player_kit::RhythmLane lane{score, {{0, 0}, {1000, 90}}, 0, 16 * kBeat, 0, {}};
    for (auto _ : state) {
        auto labels = player_kit::layout_bass_tab(score->notes, {{0, 30}, {1000, 88}}, 7.2f, lane);
        if (!labels) state.SkipWithError("the bench page must fit");
        benchmark::DoNotOptimize(labels);
    }
    state.counters["notes_per_s"] = benchmark::Counter(double(state.iterations()) * 64.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayoutBassTab64Notes);

}  // namespace
