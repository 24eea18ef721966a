// Drum performance. Goals: the drums of a 4096-bar chart under 300 ms in a custom style and
// under 200 ms in a built-in one; the bass and drum playability passes together over 262,144
// events under 100 ms.
#include <benchmark/benchmark.h>

#include <numeric>
#include <string>
#include <vector>

#include "arranger/accompaniment/performance/drum_performance.hpp"
#include "arranger/accompaniment/playability/enforcement.hpp"
#include "arranger/style/builtin_manifests.hpp"
#include "arranger_bench_chart.hpp"

namespace {

using arranger::style::BuiltinStyle;

// Measures how fast drum parts are composed and how fast the two playability passes thin out
// crowded event lists. The compose benchmarks build a chart with one chord per bar and a style
// engine before the timed loop, then time compose_drum_performance over all its chords. The
// playability benchmark makes its synthetic bass and drum lists once and copies them afresh for
// each round, because the passes edit them in place. Event and removal counts are reported beside
// the rates, so a speed change that comes from different output shows up.
sequencer::Song chart(std::uint64_t bars) { return bench_support::one_chord_per_bar_chart(bars); }

// Asks for the records of a single style and returns a copy of its engine, which therefore
// outlives the local manifest list.
arranger::style::StyleEngine builtin_engine(BuiltinStyle style) {
    std::vector<arranger::style::StyleManifest> manifests;
    const BuiltinStyle styles[] = {style};
    arranger::style::build_builtin_style_records(styles, manifests);
    return manifests.front().engine;
}

// The busiest custom groove: funk ghost pocket at double density, with a phrase recipe.
arranger::style::StyleEngine custom_engine() {
    arranger::style::StyleEngine engine;
    engine.drum_groove = 2;
    engine.drum_subdivision = 4;
    engine.phrase_recipe = 0;
    engine.fill_probability = 0.6f;
    engine.fill_density = 1.0f;
    engine.drum_velocity_variation = 12;
    return engine;
}

void compose(benchmark::State& state, const arranger::style::StyleEngine& engine) {
    const auto song = chart(static_cast<std::uint64_t>(state.range(0)));
    // Selects every chord by index, 0 to size - 1, so the whole chart is composed.
    std::vector<std::size_t> chords(song.chords.size());
    std::iota(chords.begin(), chords.end(), std::size_t{0});
    arranger::GenerationOptions options;
    options.drums_density = 2;
    std::size_t events = 0;
    for (auto _ : state) {
        auto drums = arranger::compose_drum_performance(song, chords, engine, options, 320.0f);
        if (!drums) state.SkipWithError(drums.error().message.c_str());
        events = drums ? drums->size() : 0;
        benchmark::DoNotOptimize(drums);
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["bars_per_s"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CustomStyleDrums(benchmark::State& state) { compose(state, custom_engine()); }
void BM_BuiltinStyleDrums(benchmark::State& state) {
    compose(state, builtin_engine(BuiltinStyle::Funk));
}

// 262,144 bass notes and 262,144 drum strokes, crowded enough that both passes drop some.
void BM_PlayabilityPasses(benchmark::State& state) {
    constexpr std::size_t kEvents = 262144;
    sequencer::Song song = chart(1);
    song.length_ticks = kEvents * 120;
    song.sections[0].end_tick = song.length_ticks;
    song.chords[0].length_ticks = song.length_ticks;
    std::vector<arranger::FrettedEvent> bass(kEvents);
    std::vector<arranger::DrumEvent> drums(kEvents);
    for (std::size_t i = 0; i < kEvents; ++i) {
        // 7919 is odd and kEvents is a power of two, so the starts visit each multiple of 120
        // once, in scrambled order: i = 1 lands on slot 7919. With a length of 240, a note is
        // still sounding when the next slot starts.
        bass[i].start_tick = (i * 7919) % kEvents * 120;
        bass[i].length = 240;
        bass[i].pitch = static_cast<std::uint8_t>(28 + (i * 13) % 28);
        bass[i].required = i % 3 == 0;
        // Two strokes share each 120-tick slot, shifted by 0 to 40 ticks: i = 7 gives 3 * 120 + 20
        // = 380. The list is not fully sorted, as i = 4 falls on 280 and i = 5 on 240.
        drums[i].tick = i / 2 * 120 + (i % 5) * 10;
        drums[i].piece = static_cast<sequencer::DrumPiece>(i % 10);
        drums[i].accent = i % 4 == 0;
        drums[i].fill = i % 11 == 0;
    }
    std::uint64_t removed = 0;
    std::vector<arranger::FrettedEvent> b;
    std::vector<arranger::DrumEvent> d;
    for (auto _ : state) {
        state.PauseTiming();
        b = bass;  // into the storage of the last round: the passes never allocate event storage
        d = drums;
        state.ResumeTiming();
        auto bass_counts = arranger::enforce_bass_playability(30, 12, song, b, 320.0f);
        auto drum_counts = arranger::enforce_drum_playability(55, 70, song, d, 320.0f);
        removed = bass_counts->removed + drum_counts->hand_strokes_removed +
                  drum_counts->foot_strokes_removed;
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(d);
    }
    state.counters["removed"] = static_cast<double>(removed);
    // Both lists count, so one round is 524,288 events.
    state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(2 * kEvents),
                                                        benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_CustomStyleDrums)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuiltinStyleDrums)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayabilityPasses)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
