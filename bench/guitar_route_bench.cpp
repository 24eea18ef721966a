// The catalog guitar road at chart scale. Goals: a 4096-span route over 256 distinct chord
// symbols under 2 s (the candidate cache answers every repeat), and the witness pass with notes
// and touch for 4096 bars under 100 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "arranger/strum/catalog_strokes.hpp"
#include "arranger/strum/families.hpp"
#include "arranger/strum/notes.hpp"
#include "arranger/strum/physical.hpp"
#include "arranger/strum/route.hpp"
#include "arranger/strum/spans.hpp"
#include "arranger/style/registry.hpp"

namespace {

using arranger::style::BuiltinStyle;

// Measures two stages of guitar planning on long charts with one chord per 3840-tick bar: the
// route search by itself, and the passes that turn a finished route into gestures and notes. Both
// benchmarks build a chart, derive one anchor tick per chord and pass the two to
// search_catalog_route. The first times that search; the second runs it once before its loop and
// times plan_physical_gestures followed by write_catalog_notes, which needs the gestures. The
// chart repeats its symbol list by index modulo its size, so the list must not be empty.
sequencer::Song chart(std::uint64_t bars, const std::vector<std::string>& symbols) {
    sequencer::Song song;
    song.schema = 3;
    song.length_ticks = bars * 3840;
    for (std::uint64_t i = 0; i < bars; ++i) {
        sequencer::Chord chord;
        chord.id = "c" + std::to_string(i);
        chord.symbol = symbols[i % symbols.size()];
        chord.start_tick = i * 3840;
        chord.length_ticks = 3840;
        song.chords.push_back(chord);
    }
    return song;
}

// Walks the roots inside each suffix, so the list fills one chord quality at a time. The tables
// give 22 x 12 = 264 symbols at most, and a larger count still yields 264. For 256, the first 21
// suffixes supply 252 and the last one adds C, C#, D and Eb.
std::vector<std::string> distinct_symbols(std::size_t count) {
    const char* suffixes[] = {"",     "m",    "5",    "dim",  "aug",   "6",    "m6",   "add9",
                              "madd9", "7",   "maj7", "m7",   "mMaj7", "m7b5", "dim7", "9",
                              "maj9", "m9",   "sus2", "sus4", "7sus4", "7sus2"};
    const char* roots[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    std::vector<std::string> symbols;
    for (const char* suffix : suffixes) {
        for (const char* root : roots) {
            if (symbols.size() < count) symbols.push_back(std::string(root) + suffix);
        }
    }
    return symbols;
}

std::vector<std::uint64_t> bar_anchors(const sequencer::Song& song) {
    std::vector<std::uint64_t> anchors;
    for (const auto& chord : song.chords) anchors.push_back(chord.start_tick);
    return anchors;
}

// The enum value doubles as the index into the built-in manifests, so the two orders must agree.
// The strum choice is read from the manifest already stored in the setup, and the style must have
// a catalog pattern.
arranger::GuitarSetup setup_of(BuiltinStyle style, std::uint8_t mode) {
    arranger::GuitarSetup setup{
        arranger::style::init_builtin_style_manifests()[static_cast<std::size_t>(style)]};
    setup.input.playing_mode = mode;
    setup.input.fill = 0.5f;
    setup.metric_interpretation = 0;
    setup.strum_choice = arranger::catalog_strum_pattern(setup.manifest)->value;
    return setup;
}

void BM_CatalogRoute4096Spans256Symbols(benchmark::State& state) {
    const auto song = chart(4096, distinct_symbols(256));
    const auto anchors = bar_anchors(song);
    const arranger::StrumPlannerInput input;
    arranger::RouteSearchStats stats;
    for (auto _ : state) {
        // Cleared per iteration, so the counters below describe one search and not a sum that
        // grows with the iteration count.
        stats = {};
        auto route = arranger::search_catalog_route(song, input, 160.0f, anchors, &stats);
        if (!route) state.SkipWithError(route.error().message.c_str());
        benchmark::DoNotOptimize(route);
    }
    state.counters["searches"] = static_cast<double>(stats.voicing_searches);
    // With 4096 spans over 256 symbols, each symbol comes up 16 times. If every repeat is a hit,
    // that is 256 searches and 3840 hits, a rate of 3840 / 4096 = 0.9375.
    state.counters["cache_hit_rate"] =
        static_cast<double>(stats.cache_hits) / static_cast<double>(stats.cache_hits + stats.voicing_searches);
    state.counters["spans/s"] = benchmark::Counter(4096.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CatalogRoute4096Spans256Symbols)->Unit(benchmark::kMillisecond);

void BM_WitnessAndNotes4096Bars(benchmark::State& state) {
    const auto song = chart(4096, {"C", "Am", "F", "G7", "Dm7", "E", "Bb", "Cmaj7"});
    const auto setup = setup_of(static_cast<BuiltinStyle>(state.range(0)),
                                static_cast<std::uint8_t>(state.range(1)));
    // Strokes, anchors and route are prepared once, outside the timed loop, because the
    // benchmark's goal covers just the two passes after them.
    const auto lists = arranger::plan_catalog_strokes(song, setup);
    if (!lists) {
        state.SkipWithError(lists.error().message.c_str());
        return;
    }
    std::vector<std::uint64_t> anchors;
    for (std::size_t i = 0; i < lists->size(); ++i) {
        // A bar is anchored at its first stroke, which may fall after the bar line; a bar without
        // strokes falls back to its chord's start. The shared index relies on one stroke list per
        // chord, in chord order.
        anchors.push_back((*lists)[i].empty() ? song.chords[i].start_tick : (*lists)[i].front().tick);
    }
    const float ceiling = arranger::planning_tempo_ceiling(0, setup.manifest.tempo.maximum_bpm);
    auto route = arranger::search_catalog_route(song, setup.input, ceiling, anchors);
    if (!route) {
        state.SkipWithError(route.error().message.c_str());
        return;
    }
    arranger::CapturedGuitarSource base;
    base.setups = {setup};
    base.voicings = std::move(*route);
    base.length_ticks = song.length_ticks;
    base.ticks_per_quarter = song.ticks_per_quarter;
    std::uint64_t notes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Writing the notes changes the source, so each iteration starts from a fresh copy of the
        // base. The copy is made with the clock paused to keep its cost out of the result.
        auto source = base;
        state.ResumeTiming();
        auto pass = arranger::plan_physical_gestures(source, *lists);
        if (!pass) {
            state.SkipWithError(pass.error().message.c_str());
            break;
        }
        auto written = arranger::write_catalog_notes(source, pass->gestures, std::nullopt);
        if (!written) {
            state.SkipWithError(written.error().message.c_str());
            break;
        }
        notes = source.notes.size();
        benchmark::DoNotOptimize(source);
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["bars/s"] = benchmark::Counter(4096.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
// classic_rock strummed, funk in mode 6 and bossa nova in mode 7 (single strings).
BENCHMARK(BM_WitnessAndNotes4096Bars)
    ->Args({static_cast<int>(BuiltinStyle::ClassicRock), 8})
    ->Args({static_cast<int>(BuiltinStyle::Funk), 6})
    ->Args({static_cast<int>(BuiltinStyle::BossaNova), 7})
    ->Unit(benchmark::kMillisecond);

}  // namespace
