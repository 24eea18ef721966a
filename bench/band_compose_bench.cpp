// Band compose end to end: a 32-bar chart (the opening four chords eight times) composed as a
// whole band (the player's guitar configuration, keys at density tier 1) for every built-in
// style. Goals: on the main road, at the style's preferred tempo, under 30 ms per style and
// 32 MiB of peak resident growth; in slow practice at 40 BPM, under 300 ms and 64 MiB. Peak
// memory is the growth of the process's resident high-water mark during one composition.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "arranger/accompaniment/band/compose.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/registry.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/song.hpp"
#include "peak_memory.hpp"

namespace {

using namespace arranger;

constexpr std::uint64_t kBar = 3840;

using bench_support::begin_peak_measure;
using bench_support::peak_growth_mib;

sequencer::Song chart(float tempo) {
    const char* symbols[] = {"G", "D/F#", "Em7", "Cadd9"};
    sequencer::Song song;
    song.name = "Accompaniment";
    song.tempo_bpm = tempo;
    song.length_ticks = 32 * kBar;
    for (std::uint64_t i = 0; i < 32; ++i) {
        sequencer::Chord chord;
        chord.id = "chord-" + std::to_string(i + 1);
        (void)sequencer::set_chord_from_symbol(chord, symbols[i % 4]);
        chord.start_tick = i * kBar;
        chord.length_ticks = kBar;
        song.chords.push_back(chord);
    }
    song.sections.push_back({"section-a", "A", 0, song.length_ticks});
    return song;
}

// The player's options for take 1 with the guitar and the keyboard playing.
GenerationOptions whole_band(bool slow) {
    GenerationOptions options;
    options.feel = {GenerationFeelKind::StyleFeel, 0.0f};
    options.seed = 0x544F5256454E4401ull;
    options.intensity = 0.68f;
    options.fill_level = 0.62f;
    options.humanize = 0.16f + 0.18f * (1.0f - 0.68f);
    options.takes[kGuitarPart] = 1;
    StrumPlannerInput input;
    input.seed = options.seed + 1;
    input.hand = {60, 6, 45, 3, 18, 8, 8};
    input.looped = 1;
    options.guitar = GuitarConfiguration{input, 2, 2};
    options.takes[kKeysPart] = 1;
    options.keyboard = KeyboardRequest{1, 1, 0};
    if (slow) options.slow_practice = 1;
    return normalize_generation_options(options);
}

void compose_style(benchmark::State& state, bool slow) {
    const auto style = static_cast<std::size_t>(state.range(0));
    const auto& manifest = style::init_builtin_style_manifests()[style];
    const auto song = chart(slow ? 40.0f : manifest.tempo.preferred_bpm);
    const auto sequence = sequencer::default_sequence_from_sections(song);
    const auto performance = sequencer::compile_performance(song, sequence);
    if (!performance) {
        state.SkipWithError(performance.error().message.c_str());
        return;
    }
    const auto options = whole_band(slow);
    double peak = 0.0;
    for (auto _ : state) {
        const long start = begin_peak_measure();
        auto plan = compose_band_accompaniment(song, sequence, *performance, manifest, options, nullptr);
        peak = std::max(peak, peak_growth_mib(start));
        if (!plan) {
            state.SkipWithError(plan.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(plan);
    }
    state.SetLabel(std::string(style::builtin_style_id(static_cast<style::BuiltinStyle>(style))));
    state.counters["peak_MiB"] = peak;
}

void BM_MainRoad(benchmark::State& state) { compose_style(state, false); }
void BM_SlowPractice(benchmark::State& state) { compose_style(state, true); }

BENCHMARK(BM_MainRoad)->DenseRange(0, static_cast<int>(style::kBuiltinStyleCount) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowPractice)
    ->DenseRange(0, static_cast<int>(style::kBuiltinStyleCount) - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
