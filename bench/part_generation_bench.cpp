// Region splicing and take export on a large take (10,000 notes): the session worker splices
// every region of a take, and the export runs while the user waits for the file dialog to close.
// Goals: splice_region < 1 ms and export_take_midi < 2 ms on 10k notes. Composing a take of the
// opening chart (compose_take_accompaniment) is reported per role, without a goal.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "player/chart/take_composition.hpp"
#include "player/parts/export/take_midi_export.hpp"
#include "player/parts/region/region.hpp"

namespace {

using player::parts::PreparedScore;
using player::parts::ScoreNote;

constexpr std::size_t kNotes = 10000;

// Six-string guitar take: one note per string per 16th note, keys walking over two octaves.
PreparedScore large_take(std::uint8_t shift) {
    PreparedScore score;
    score.role = player::session::PartRole::Guitar;
    score.ticks_per_quarter = 960;
    const std::uint64_t step = 240;
    score.length_ticks = (kNotes / 6 + 1) * step;
    for (std::size_t i = 0; i < kNotes; ++i) {
        ScoreNote note;
        note.start = (i / 6) * step;
        note.end = note.start + step;
        note.lane = static_cast<std::uint8_t>(i % 6);
        note.key = static_cast<std::uint8_t>(40 + (i * 7 + shift) % 24 + 5 * note.lane);
        note.velocity = static_cast<std::uint8_t>(60 + i % 60);
        score.notes.push_back(note);
    }
    if (!player::parts::finalize_score(score)) std::abort();
    return score;
}

void BM_SpliceRegion(benchmark::State& state) {
    const PreparedScore current = large_take(0);
    const PreparedScore other = large_take(3);
    const auto beats = static_cast<std::uint16_t>(current.length_ticks / current.ticks_per_quarter);
    for (auto _ : state) {
        auto spliced = player::parts::splice_region(current, beats / 4, beats / 2, other);
        benchmark::DoNotOptimize(spliced);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNotes));
}
BENCHMARK(BM_SpliceRegion)->Unit(benchmark::kMicrosecond);

void BM_ExportTakeMidi(benchmark::State& state) {
    const PreparedScore take = large_take(0);
    for (auto _ : state) {
        auto bytes = player::parts::export_take_midi(take, "Guitar");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNotes));
}
BENCHMARK(BM_ExportTakeMidi)->Unit(benchmark::kMicrosecond);

// Arguments: the role (0 keys, 1 bass, 2 drums, 3 guitar). The opening take of the preset.
void BM_ComposeTakeAccompaniment(benchmark::State& state) {
    player::chart::ChartPreset preset = player::chart::kChartPreset;
    preset.role = static_cast<player::session::PartRole>(state.range(0));
    player::session::Settings settings;
    settings.chart = std::string(preset.chart);
    settings.bpm = preset.bpm;
    settings.density = preset.scenes[0].density;
    settings.effort = preset.scenes[0].effort;
    settings.take = 1;
    for (auto _ : state) {
        auto take = player::chart::compose_take_accompaniment(preset, settings);
        if (!take) {
            state.SkipWithError(take.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(take);
    }
}
BENCHMARK(BM_ComposeTakeAccompaniment)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
