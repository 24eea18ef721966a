// Catalog composition. Goals: the drums of a 4096-bar chart under 150 ms with peak memory under
// 64 MB; the drums of 16 bars under 1 ms; the bass onset positions of 4096 bars under 30 ms.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "arranger/accompaniment/generate/catalog_composition/positions.hpp"
#include "arranger/accompaniment/generate/catalog_composition/score.hpp"
#include "arranger/style/builtin_manifests.hpp"
#include "arranger_bench_chart.hpp"

namespace {

using arranger::style::BuiltinStyle;

sequencer::Song chart(std::uint64_t bars) { return bench_support::one_chord_per_bar_chart(bars); }

// Funk: sixteenth hi-hats, ghost snares and answers; the busiest ordinary recipe.
arranger::style::StyleEngine funk_engine() {
    // Only the one requested style is built, so it is the front entry. The engine is returned by
    // value because the vector that holds it ends with this function.
    std::vector<arranger::style::StyleManifest> manifests;
    const BuiltinStyle funk[] = {BuiltinStyle::Funk};
    arranger::style::build_builtin_style_records(funk, manifests);
    return manifests.front().engine;
}

double peak_rss_mb() {
    // Zeroed first, so a failed call reads as 0. Linux reports the high-water mark in kilobytes,
    // hence the division; it covers the whole process and never falls.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_CatalogDrums(benchmark::State& state) {
    const auto song = chart(static_cast<std::uint64_t>(state.range(0)));
    const auto engine = funk_engine();
    arranger::GenerationOptions options;
    options.drums_density = 2;
    options.drums_hand = 1;
    std::size_t events = 0;
    for (auto _ : state) {
        auto drums = arranger::compose_catalog_drum_score(song, engine, options);
        // Keeps the size of the latest score so it can be reported after the loop.
        events = drums->size();
        benchmark::DoNotOptimize(drums);
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["bars_per_s"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
// The small chart is registered first. Since peak memory never drops, the reverse order would
// carry the peak of 4096 bars into the 16-bar figure.
BENCHMARK(BM_CatalogDrums)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_CatalogBassPositions(benchmark::State& state) {
    const auto song = chart(4096);
    const auto engine = funk_engine();
    // Built once outside the loop, so only the search for onsets is timed, and every iteration
    // reads the same clock.
    const auto clock = arranger::build_catalog_clock(song);
    arranger::GenerationOptions options;
    options.bass_density = 2;
    for (auto _ : state) {
        auto onsets = arranger::catalog_bass_positions(song, engine, options, *clock);
        benchmark::DoNotOptimize(onsets);
    }
}
BENCHMARK(BM_CatalogBassPositions)->Unit(benchmark::kMillisecond);

}  // namespace
