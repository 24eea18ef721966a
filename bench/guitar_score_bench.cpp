// One section's guitar end to end: the native catalog score of every built-in style on the
// default chart with the player's guitar configuration. Goals: a 32-bar source in under 15 ms
// (median over the 54 styles; the guitar is half of the band's 30 ms), and the whole 16-bar
// sweep (54 styles x 9 playing modes x 3 ALT TIME readings) in under 30 s. The 32-bar run also
// reports the worst style and how its time splits between the route search, admission with its
// verification, and the rest (strokes, witness pass, notes and touch).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "arranger/services.hpp"
#include "arranger/strum/admission.hpp"
#include "arranger/strum/catalog_strokes.hpp"
#include "arranger/strum/families.hpp"
#include "arranger/strum/planner.hpp"
#include "arranger/strum/route.hpp"
#include "arranger/strum/spans.hpp"
#include "arranger/style/registry.hpp"
#include "support/internal_error.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Times the native catalog score build for the built-in styles on a C, G, Am, F chart: per style,
// as a median over the styles, and as a sweep over playing modes and time readings. The first two
// go through time_style, which builds a score and then repeats the route search and the admission
// on that result to measure them apart. The sweep calls the build directly and counts the
// successes. Styles are addressed throughout by their index in the manifest list.
std::span<const arranger::style::StyleManifest> manifests() {
    return arranger::style::init_builtin_style_manifests();
}

// Each repetition adds four bars of 3840 ticks, so 8 gives 32 bars and 4 gives 16, all inside one
// section that spans the song. The symbols are parsed here, before any clock starts, and a failure
// throws because a chart with a missing chord would distort the timings.
sequencer::Song default_chart(std::size_t times, float tempo) {
    constexpr std::array<const char*, 4> symbols{"C", "G", "Am", "F"};
    sequencer::Song song;
    song.schema = 3;
    song.tempo_bpm = tempo;
    song.length_ticks = times * 4 * 3840;
    song.sections.push_back({"A", "A", 0, song.length_ticks});
    for (std::size_t i = 0; i < times * 4; ++i) {
        sequencer::Chord chord;
        chord.id = "c" + std::to_string(i);
        chord.start_tick = i * 3840;
        chord.length_ticks = 3840;
        if (!sequencer::set_chord_from_symbol(chord, symbols[i % 4])) {
            throw support::InternalError("bench chord does not parse");
        }
        song.chords.push_back(chord);
    }
    return song;
}

// The seed and hand values are fixed, so runs differ just in the mode and touch passed in. Callers
// derive the touch from the style index modulo 4, which spreads the values 0 to 3 over the styles.
arranger::StrumPlannerInput player_input(std::uint8_t mode, std::uint8_t touch) {
    arranger::StrumPlannerInput input;
    input.seed = 0x5eed;
    input.hand = {60, 6, 45, 3, 18, 8, 8};
    input.looped = 1;
    input.extension_byte = touch;
    input.playing_mode = mode;
    return input;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds. The route and admission figures come from separate repeats after the build, not
// from clocks inside it, so they need not add up exactly with the total.
struct StyleTimes {
    double total = 0;
    double route = 0;
    double admission = 0;
};

// The whole build, then its route search and its admission with verification measured apart on
// the same input.
StyleTimes time_style(std::size_t s) {
    const auto& manifest = manifests()[s];
    const auto song = default_chart(8, manifest.tempo.preferred_bpm);
    const auto input = player_input(arranger::kNoPlayingMode, static_cast<std::uint8_t>(s % 4));
    StyleTimes times;
    auto start = Clock::now();
    auto source = arranger::build_native_catalog_score(song, manifest, input, 0, std::nullopt, 0, 2);
    times.total = ms_since(start);
    if (!source) throw support::InternalError(source.error().message);
    // The anchors depend on the strokes, so these are planned again from the setup the build
    // produced. This happens between the clock readings and counts towards none of the three
    // times.
    auto lists = arranger::plan_catalog_strokes(song, source->setups.front());
    const auto anchors = arranger::catalog_route_anchors(song, *lists);
    start = Clock::now();
    // Uses the tempo ceiling recorded by the build, so the repeated search works under the same
    // limit as the finished score.
    auto route = arranger::search_catalog_route(song, input, source->witness.planning_ceiling_bpm, anchors);
    times.route = ms_since(start);
    start = Clock::now();
    auto witness = arranger::admit_guitar_source(*source);
    auto verified = arranger::verify_stored_physical_witness(*source);
    times.admission = ms_since(start);
    benchmark::DoNotOptimize(route);
    benchmark::DoNotOptimize(witness);
    benchmark::DoNotOptimize(verified);
    return times;
}

void BM_NativeScore32BarsPerStyle(benchmark::State& state) {
    const auto s = static_cast<std::size_t>(state.range(0));
    // An iteration runs all of time_style, so the reported time includes the repeated search and
    // admission on top of the build.
    for (auto _ : state) benchmark::DoNotOptimize(time_style(s));
    state.SetLabel(manifests()[s].id.text());
}
BENCHMARK(BM_NativeScore32BarsPerStyle)->DenseRange(0, 53)->Unit(benchmark::kMillisecond);

void BM_NativeScore32BarsMedianOverStyles(benchmark::State& state) {
    std::vector<StyleTimes> times(manifests().size());
    for (auto _ : state) {
        // Each iteration overwrites the previous times, so the counters describe the last of the
        // three passes.
        for (std::size_t s = 0; s < times.size(); ++s) times[s] = time_style(s);
    }
    std::vector<double> totals;
    for (const auto& t : times) totals.push_back(t.total);
    // Sorting works on a copy because the position of the maximum in the unsorted totals is the
    // style index used for the worst counters and the label.
    std::vector<double> sorted = totals;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t worst = static_cast<std::size_t>(std::max_element(totals.begin(), totals.end()) - totals.begin());
    // With 54 styles the middle pair sits at indices 26 and 27. A change in the number of styles
    // needs new indices here and a new upper bound in the DenseRange above.
    state.counters["median_ms"] = (sorted[26] + sorted[27]) / 2;
    state.counters["worst_ms"] = times[worst].total;
    state.counters["worst_route_ms"] = times[worst].route;
    state.counters["worst_admission_ms"] = times[worst].admission;
    // What remains after subtracting the separately measured parts: 14 ms in total with 6 for the
    // route and 3 for admission leaves 5. Timing noise between the runs goes into this figure.
    state.counters["worst_rest_ms"] = times[worst].total - times[worst].route - times[worst].admission;
    state.SetLabel("worst " + manifests()[worst].id.text());
}
BENCHMARK(BM_NativeScore32BarsMedianOverStyles)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_NativeScore16BarSweep(benchmark::State& state) {
    constexpr std::array<std::uint8_t, 9> modes{arranger::kNoPlayingMode, 0, 1, 2, 3, 4, 5, 6, 7};
    std::size_t built = 0;
    for (auto _ : state) {
        built = 0;
        for (std::size_t s = 0; s < manifests().size(); ++s) {
            const auto& manifest = manifests()[s];
            const auto song = default_chart(4, manifest.tempo.preferred_bpm);
            for (const auto mode : modes) {
                for (std::uint8_t m = 0; m <= 2; ++m) {
                    auto source = arranger::build_native_catalog_score(
                        song, manifest, player_input(mode, static_cast<std::uint8_t>(s % 4)), m,
                        std::nullopt, 0, 2);
                    // A failed build does not stop the sweep; it just adds nothing. With 54
                    // styles, 9 modes and 3 readings, a full pass counts 1458, so a lower counter
                    // reveals failures.
                    built += source.has_value();
                    benchmark::DoNotOptimize(source);
                }
            }
        }
    }
    state.counters["sources"] = static_cast<double>(built);
}
BENCHMARK(BM_NativeScore16BarSweep)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
