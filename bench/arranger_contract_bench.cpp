// The arranger contract's hot records. Goals: validating options that carry a guitar
// configuration under 2 us; copying a plan of 65,536 bass and 262,144 drum events under 30 ms;
// comparing two 65,536-note guitar sources with captured_guitar_sources_equal under 5 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "arranger/options.hpp"
#include "arranger/records.hpp"

namespace {

using arranger::Accompaniment;
using arranger::CapturedGuitarSource;

// Prepares large inputs ahead of the timed loops, then times one contract call per iteration:
// validating options, cloning a plan, or comparing two captured sources. The builders derive each
// field from the loop index, so runs see identical data. The goal counters are constants printed
// beside the measured time; nothing here compares the two, so a missed goal shows only to a
// reader.
arranger::GenerationOptions options_with_guitar() {
    arranger::GenerationOptions options = arranger::default_generation_options();
    options.guitar = arranger::GuitarConfiguration{};
    options.feel = {arranger::GenerationFeelKind::Swing, 1.5f};
    options.part_controls[arranger::kGuitarPart].level = 150;
    return options;
}

// Chord labels as generation writes them: one chord per bar, every event labelled.
std::string chord_label(std::uint64_t bar) { return "performance-chord:verse:1:c" + std::to_string(bar); }

Accompaniment large_plan() {
    Accompaniment plan;
    // Both loops fill this length exactly: 262,144 drum steps of 240 ticks and 65,536 bass steps
    // of 960 ticks each come to 62,914,560.
    plan.length_ticks = 262'144ull * 240;
    for (std::uint64_t i = 0; i < 65'536; ++i) {
        arranger::BassEvent bass;
        // Four bass steps make a 3840-tick bar, as do sixteen drum steps below, so an event's
        // label follows from its bar: bass event 5 and drum event 20 both get c1, and both loops
        // end on c16383.
        bass.chord_label = chord_label(i / 4);
        bass.source_label = "verse";
        bass.start_tick = i * 960;
        bass.length = 480;
        bass.pitch = static_cast<std::uint8_t>(28 + i % 24);
        plan.bass.push_back(std::move(bass));
    }
    for (std::uint64_t i = 0; i < 262'144; ++i) {
        arranger::DrumEvent drum;
        drum.chord_id = chord_label(i / 16);
        drum.section_id = "verse";
        drum.tick = i * 240;
        drum.length = 120;
        drum.piece = static_cast<sequencer::DrumPiece>(i % 10);
        plan.drums.push_back(std::move(drum));
    }
    return plan;
}

CapturedGuitarSource large_source(std::uint64_t notes) {
    CapturedGuitarSource source;
    // The last note ends at (notes - 1) * 240 + 200, which leaves 1000 ticks of tail.
    source.length_ticks = notes * 240 + 960;
    for (std::uint64_t i = 0; i < notes; ++i) {
        const std::uint64_t onset = i * 240;
        const std::uint64_t voicing = i / 24;
        source.notes.push_back(arranger::GuitarNote{"c" + std::to_string(voicing), "verse", i, i,
                                                    onset, onset + 200, i, voicing, 0,
                                                    static_cast<std::uint8_t>(i % 6), 0, 52, 90});
        source.gestures.push_back(arranger::GuitarGesture{{i}, i, voicing, onset, onset, 0, 0});
    }
    // Rounds up, so a partly filled last group still has its voicing: 65,536 notes give 2731
    // voicings, and the last note refers to index 65,535 / 24 = 2730.
    for (std::uint64_t v = 0; v * 24 < notes; ++v) {
        arranger::GuitarVoicing voicing;
        voicing.label = "c" + std::to_string(v);
        voicing.chord_symbol = "Am7";
        voicing.start_tick = v * 24 * 240;
        voicing.end_tick = (v + 1) * 24 * 240;
        source.voicings.push_back(std::move(voicing));
    }
    source.witness.note_count = notes;
    source.witness.gesture_count = notes;
    source.witness.planning_ceiling_bpm = 180.0f;
    return source;
}

void BM_ValidateOptionsWithGuitar(benchmark::State& state) {
    const arranger::GenerationOptions options = options_with_guitar();
    for (auto _ : state) {
        auto result = arranger::validate_generation_options(options);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["goal_us"] = 2.0;
}
BENCHMARK(BM_ValidateOptionsWithGuitar);

void BM_ClonePlan(benchmark::State& state) {
    const Accompaniment plan = large_plan();
    for (auto _ : state) {
        // The copy dies at the end of each iteration, so the measured time includes freeing it.
        Accompaniment copy = arranger::clone_accompaniment(plan);
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations() * (plan.bass.size() + plan.drums.size()));
    state.counters["goal_ms"] = 30.0;
}
BENCHMARK(BM_ClonePlan)->Unit(benchmark::kMillisecond);

void BM_CapturedGuitarSourcesEqual(benchmark::State& state) {
    const CapturedGuitarSource a = large_source(65'536);
    // Equal inputs are the costly case, since no difference lets the comparison stop early.
    const CapturedGuitarSource b = arranger::clone_captured_guitar_source(a);
    for (auto _ : state) {
        bool equal = arranger::captured_guitar_sources_equal(a, b);
        benchmark::DoNotOptimize(equal);
        // An unequal result would make the time meaningless, so the run is marked as an error.
        if (!equal) state.SkipWithError("copies must compare equal");
    }
    state.SetItemsProcessed(state.iterations() * a.notes.size());
    state.counters["goal_ms"] = 5.0;
}
BENCHMARK(BM_CapturedGuitarSourcesEqual)->Unit(benchmark::kMillisecond);

}  // namespace
