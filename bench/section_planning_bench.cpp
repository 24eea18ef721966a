// Section planning: chart-meter composition of a long mixed-meter chart, the phase-aware stage of
// a main-road plan, and verifying a chart meter capture at its full budgets.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "arranger/accompaniment/chart/chart_capture.hpp"
#include "arranger/accompaniment/chart/chart_composition.hpp"
#include "arranger/accompaniment/chart/meter_adapter.hpp"
#include "arranger/accompaniment/generate/generation.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "arranger/style/registry.hpp"

namespace {

using namespace arranger;

// The first built-in style whose bass a hand plays: its reference line is composed again.
style::StyleManifest played_bass_style() {
    for (const style::StyleManifest& manifest : style::init_builtin_style_manifests()) {
        // Both songs built below run at 100 BPM, so the strict comparison keeps that tempo under
        // the chosen style's upper limit.
        if (manifest.timbre.bass_source_kind != style::BassSourceKind::Synth &&
            manifest.tempo.maximum_bpm > 100)
            return manifest;
    }
    // With no match the first manifest stands in, whatever its bass source, so the list must not
    // be empty.
    return style::init_builtin_style_manifests().front();
}

// `bars` written bars cycling 4/4, 7/8 (4+3), 3/4 and 5/8, one chord a bar, four sections.
sequencer::Song mixed_meter_chart(std::size_t bars) {
    struct Meter {
        std::uint8_t n;
        std::uint8_t d;
        std::vector<std::uint8_t> groups;
    };
    // Only 7/8 spells out its groups, which add up to its numerator (4 + 3 = 7); the other meters
    // leave the list empty.
    const Meter cycle[] = {{4, 4, {}}, {7, 8, {4, 3}}, {3, 4, {}}, {5, 8, {}}};
    static const char* kSymbols[] = {"C", "Am", "F", "G", "Dm", "E7"};
    sequencer::Song song;
    song.name = "mixed";
    song.schema = 3;
    song.tempo_bpm = 100;
    std::uint64_t t = 0;
    for (std::size_t i = 0; i < bars; ++i) {
        const Meter& m = cycle[i % 4];
        // At 960 ticks a quarter note the four lengths are 3840, 3360, 2880 and 2400, so one cycle
        // takes 12,480 ticks.
        const std::uint64_t length = std::uint64_t{m.n} * 960 * 4 / m.d;
        song.meter_points.push_back({m.groups, t, 0, m.n, m.d});  // the meter changes every bar
        sequencer::Chord chord;
        chord.id = fmt::format("c{}", i);
        chord.start_tick = t;
        chord.length_ticks = length;
        (void)sequencer::set_chord_from_symbol(chord, kSymbols[i % 6]);
        song.chords.push_back(chord);
        t += length;
    }
    song.time_signature = {4, 4};
    song.length_ticks = t;
    // For 512 bars t is 128 * 12,480 = 1,597,440 and a quarter of it is 399,360, exactly 32
    // cycles, so section edges fall on bar lines, as they do for any multiple of 16 bars. The last
    // section ends at t itself, so rounding here could not leave a gap at the end.
    const std::uint64_t quarter = t / 4;
    for (std::uint64_t k = 0; k < 4; ++k)
        song.sections.push_back({fmt::format("s{}", k), "Part", k * quarter,
                                 k == 3 ? t : (k + 1) * quarter, 1.0f, 2});
    return song;
}

// Goal: under 500 ms for 512 bars.
void BM_ChartMeterComposition(benchmark::State& state) {
    const sequencer::Song song = mixed_meter_chart(512);
    style::StyleManifest manifest = played_bass_style();
    // The chart's 4/4 and 3/4 are listed, its 7/8 and 5/8 are not. By length a 7/8 bar equals 2/4
    // plus 3/8 (4 + 3 eighths), while no sum of the listed bars gives five eighths.
    manifest.supported_time_signatures = {{2, 4}, {3, 4}, {4, 4}, {3, 8}};
    manifest.tempo.minimum_bpm = 60;
    // Composition receives only the style's id, so the edited copy has to be registered here for
    // its changed meters and tempo range to apply.
    style::StyleRegistry registry;
    if (!style::register_style_manifest(registry, manifest)) {
        state.SkipWithError("the style does not register");
        return;
    }
    // This untimed run reports a failure before measuring starts and supplies the note counts for
    // the counters, since the timed loop discards its results unchecked.
    const auto once = compose_chart_meter_accompaniment(song, manifest.id, {}, 1,
                                                        sequencer::Pulse::EvenEighths, registry);
    if (!once) {
        state.SkipWithError(once.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(compose_chart_meter_accompaniment(
            song, manifest.id, {}, 1, sequencer::Pulse::EvenEighths, registry));
    }
    state.counters["bass"] = static_cast<double>(once->plan.bass.size());
    state.counters["drums"] = static_cast<double>(once->plan.drums.size());
}
BENCHMARK(BM_ChartMeterComposition)->Unit(benchmark::kMillisecond);

// Goal: under 5 ms for 32 bars of the main road.
void BM_PhaseAwareStage(benchmark::State& state) {
    sequencer::Song song;
    song.name = "main road";
    song.tempo_bpm = 100;
    song.length_ticks = 32 * 3840;
    // The chorus reads song.length_ticks, so the length must be set first. Each section spans 16
    // bars of 3840 ticks: 0 to 61,440, then 61,440 to 122,880.
    song.sections = {{"verse", "Verse", 0, 16 * 3840, 1.0f, 2},
                     {"chorus", "Chorus", 16 * 3840, song.length_ticks, 1.0f, 5}};
    static const char* kSymbols[] = {"C", "Am", "F", "G"};
    for (std::uint64_t i = 0; i < 32; ++i) {
        sequencer::Chord chord;
        chord.id = fmt::format("c{}", i);
        chord.start_tick = i * 3840;
        chord.length_ticks = 3840;
        (void)sequencer::set_chord_from_symbol(chord, kSymbols[i % 4]);
        song.chords.push_back(chord);
    }
    const style::StyleManifest manifest = played_bass_style();
    // The base plan is generated once, outside the timed loop, so only the later stage is
    // measured.
    const auto plan = generate_accompaniment_for_style(song, manifest, {}, nullptr);
    if (!plan) {
        state.SkipWithError(plan.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        // The stage works on the plan it is handed, so every pass needs a fresh copy; otherwise it
        // would process its own earlier output. The copy is made inside the loop and counts
        // towards the time.
        Accompaniment working = *plan;
        const auto ok = generate_accompaniment_phase_aware(song, working, manifest);
        if (!ok) {
            state.SkipWithError(ok.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(working);
    }
}
BENCHMARK(BM_PhaseAwareStage)->Unit(benchmark::kMillisecond);

// 512 sources of 128 bars of 2/4 each (65,536 bars), each performed once, in key order.
Accompaniment full_budget_plan() {
    constexpr std::uint64_t kSourceTicks = 128 * 1920;
    Accompaniment plan;
    plan.numerator = 2;
    plan.denominator = 4;
    plan.length_ticks = kChartSourceLimit * kSourceTicks;
    // This must come before the loop, which copies plan.options into every section's settings.
    plan.options.chart_meter = ChartMeterRequest{};
    ChartMeterCapture capture;
    for (std::size_t i = 0; i < kChartSourceLimit; ++i) {
        // Zero padding makes text order match numeric order: unpadded, "s10" would sort before
        // "s2". Three digits are enough for indices up to 999.
        const std::string id = fmt::format("s{:03}", i);
        const std::uint64_t start = i * kSourceTicks;
        plan.section_settings[id].options = plan.options;
        capture.source_clocks[id] = CapturedSourceClock{
            {}, 1, sequencer::Pulse::EvenEighths, start, start + kSourceTicks, 2, 4};
        // Both tick ranges are the same, so each source is performed exactly where it was
        // captured, and the occurrences join end to end up to plan.length_ticks.
        plan.source_occurrences.push_back({id, id, start, start + kSourceTicks, start,
                                           start + kSourceTicks, 0});
    }
    plan.chart_pulse = capture;
    set_effective_schema(plan, 6);
    return plan;
}

// Goal: under 100 ms.
void BM_VerifyChartMeterCapture(benchmark::State& state) {
    const Accompaniment plan = full_budget_plan();
    // A rejected capture could return early and give a time that says nothing about the full
    // budget, so acceptance is checked before timing.
    if (!verify_chart_meter_capture(*plan.chart_pulse, plan)) {
        state.SkipWithError("the full-budget capture does not verify");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(verify_chart_meter_capture(*plan.chart_pulse, plan));
    }
}
BENCHMARK(BM_VerifyChartMeterCapture)->Unit(benchmark::kMillisecond);

}  // namespace
