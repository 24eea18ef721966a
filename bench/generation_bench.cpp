// Generation entry costs: one 16-bar take of a style, the sweep over every built-in and
// compatibility style, and the bass score of a 4096-bar chart in a custom style. Each reports
// bars generated per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arranger/accompaniment/generate/bass_score.hpp"
#include "arranger/accompaniment/generate/generation.hpp"
#include "arranger/style/registry.hpp"

namespace {

// `bars` bars of C Am F G7 at `tempo`, verse then chorus, with the stored chord fields parsed.
sequencer::Song chart(std::uint64_t bars, float tempo) {
    sequencer::Song song;
    song.name = "bench";
    song.tempo_bpm = tempo;
    song.length_ticks = 3840 * bars;
    const std::uint64_t half = bars / 2 * 3840;
    song.sections.push_back({"A", "Verse", 0, half, 1.0f, 2});
    song.sections.push_back({"B", "Chorus", half, song.length_ticks, 1.0f, 5});
    const char* symbols[] = {"C", "Am", "F", "G7"};
    for (std::uint64_t i = 0; i < bars; ++i) {
        sequencer::Chord chord;
        chord.id = "c" + std::to_string(i);
        chord.start_tick = i * 3840;
        chord.length_ticks = 3840;
        (void)sequencer::set_chord_from_symbol(chord, symbols[i % 4]);
        song.chords.push_back(chord);
    }
    return song;
}

std::vector<arranger::style::StyleManifest> every_style() {
    const auto builtins = arranger::style::init_builtin_style_manifests();
    const auto compatibility = arranger::style::init_compatibility_style_manifests();
    std::vector<arranger::style::StyleManifest> out(builtins.begin(), builtins.end());
    out.insert(out.end(), compatibility.begin(), compatibility.end());
    return out;
}

// One 16-bar take (bass density 2) of the style at index `range(0)` of every_style().
void BM_Generate16Bars(benchmark::State& state) {
    const auto styles = every_style();
    const auto& manifest = styles[static_cast<std::size_t>(state.range(0))];
    const sequencer::Song song = chart(16, manifest.tempo.preferred_bpm);
    arranger::GenerationOptions options;
    options.bass_density = 2;
    for (auto _ : state) {
        auto plan = arranger::generate_accompaniment_for_style(song, manifest, options, nullptr);
        if (!plan) state.SkipWithError(plan.error().message.c_str());
        benchmark::DoNotOptimize(plan);
    }
    state.SetItemsProcessed(state.iterations() * 16);
    state.SetLabel(manifest.id.text());
}
BENCHMARK(BM_Generate16Bars)->DenseRange(0, 70, 1)->Unit(benchmark::kMillisecond);

// The 71-style sweep of 16-bar takes.
void BM_GenerateEveryStyle16Bars(benchmark::State& state) {
    const auto styles = every_style();
    std::vector<sequencer::Song> songs;
    for (const auto& m : styles) songs.push_back(chart(16, m.tempo.preferred_bpm));
    arranger::GenerationOptions options;
    options.bass_density = 2;
    for (auto _ : state) {
        for (std::size_t i = 0; i < styles.size(); ++i) {
            auto plan = arranger::generate_accompaniment_for_style(songs[i], styles[i], options, nullptr);
            benchmark::DoNotOptimize(plan);
        }
    }
    state.SetItemsProcessed(state.iterations() * 16 * static_cast<std::int64_t>(styles.size()));
}
BENCHMARK(BM_GenerateEveryStyle16Bars)->Unit(benchmark::kMillisecond);

// The bass score of a 4096-bar chart in a compatibility style (index `range(0)` of the
// compatibility list), densest setting, a seed that draws a variation.
void BM_CustomBass4096Bars(benchmark::State& state) {
    const auto& manifest =
        arranger::style::init_compatibility_style_manifests()[static_cast<std::size_t>(state.range(0))];
    const sequencer::Song song = chart(4096, 120);
    std::vector<std::size_t> played(song.chords.size());
    for (std::size_t i = 0; i < played.size(); ++i) played[i] = i;
    arranger::GenerationOptions options;
    options.bass_density = 2;
    options.seed += 1;
    for (auto _ : state) {
        auto bass = arranger::compose_bass_score(song, played, manifest.engine, options, 200.0f);
        if (!bass) state.SkipWithError(bass.error().message.c_str());
        benchmark::DoNotOptimize(bass);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
    state.SetLabel(manifest.id.text());
}
BENCHMARK(BM_CustomBass4096Bars)->DenseRange(0, 16, 1)->Unit(benchmark::kMillisecond);

}  // namespace
