// Strokes of a 4096-bar chart, one chord per bar; goal: under 100 ms in any style and mode.
#include <benchmark/benchmark.h>

#include "arranger/strum/catalog_strokes.hpp"
#include "arranger/strum/families.hpp"
#include "arranger/style/registry.hpp"

namespace {

// Lays chords end to end, each filling one bar of 3840 ticks, with ids c0, c1 and so on kept
// unique. Zero bars give a song of length 0 without chords.
sequencer::Song chart(std::uint64_t bars) {
    sequencer::Song song;
    song.schema = 3;
    song.length_ticks = bars * 3840;
    for (std::uint64_t i = 0; i < bars; ++i) {
        sequencer::Chord chord;
        chord.id = "c" + std::to_string(i);
        chord.symbol = "C";
        chord.start_tick = i * 3840;
        chord.length_ticks = 3840;
        song.chords.push_back(chord);
    }
    return song;
}

// Song and setup are made once per style and mode pair, eight in all; the loop times the planning
// and the release of its result.
void BM_CatalogStrokes4096Bars(benchmark::State& state) {
    const auto song = chart(4096);
    arranger::GuitarSetup setup{
        arranger::style::init_builtin_style_manifests()[static_cast<std::size_t>(state.range(0))]};
    setup.input.playing_mode = static_cast<std::uint8_t>(state.range(1));
    setup.input.fill = 0.5f;
    setup.metric_interpretation = 2;
    // Dereferenced without a check, so a style added to the arguments must have a catalog pattern.
    setup.strum_choice = arranger::catalog_strum_pattern(setup.manifest)->value;
    for (auto _ : state) {
        auto lists = arranger::plan_catalog_strokes(song, setup);
        benchmark::DoNotOptimize(lists);
    }
    // The rate form divides by elapsed time: the 100 ms goal equals 40,960 bars/s.
    state.counters["bars/s"] = benchmark::Counter(4096.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
// classic_rock and heavy_metal (longest row), mode none, 0, 4 (figured) and 7.
BENCHMARK(BM_CatalogStrokes4096Bars)
    ->ArgsProduct({{5, 11}, {8, 0, 4, 7}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main(), so this file is linked as its own program.
BENCHMARK_MAIN();
