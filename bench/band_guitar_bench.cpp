// The band guitar's own work, without the planner: assembly at its limits (256 captured sources,
// 4,096 performed ranges) and, for 32 bars, capture (a locked guitar reuses its previous plan),
// boundaries and finish (composition, seed locks and the full plan validation).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/accompaniment/generate/generation.hpp"
#include "arranger/services.hpp"
#include "arranger/strum/admission.hpp"
#include "arranger/strum/families.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/registry.hpp"
#include "fret/shape.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/song.hpp"

namespace {

using namespace arranger;

// A bar of four quarter notes at 960 ticks each. The captured bar, the charts and the performed
// ranges all count in it, so they meet end to end without gaps.
constexpr std::uint64_t kBar = 3840;

// Picks the manifest by the enum's numeric value, so it is right only while the built-in table
// stays in enum order.
const style::StyleManifest& pop() {
    return style::init_builtin_style_manifests()[static_cast<std::size_t>(style::BuiltinStyle::ModernPop)];
}

// Lays one chord on each bar and takes the symbols in turn, so 32 bars over four symbols play each
// one eight times. The list must not be empty, because the index is taken modulo its size.
sequencer::Song chart_of(std::size_t bars, const std::vector<std::string>& symbols, float tempo) {
    sequencer::Song song;
    song.schema = 3;
    song.tempo_bpm = tempo;
    song.length_ticks = bars * kBar;
    for (std::size_t i = 0; i < bars; ++i) {
        sequencer::Chord chord;
        chord.id = "chord-" + std::to_string(i + 1);
        (void)sequencer::set_chord_from_symbol(chord, symbols[i % symbols.size()]);
        chord.start_tick = i * kBar;
        chord.length_ticks = kBar;
        song.chords.push_back(chord);
    }
    // A single section covers the whole chart, so every chord belongs to it.
    song.sections.push_back({"section-a", "section-a", 0, song.length_ticks});
    return song;
}

// One bar of open E major struck once, down, every note ringing to the bar's end.
CapturedGuitarSource one_stroke_bar() {
    const fret::SixStrings frets{fret::StringFret::open(), fret::StringFret::fretted(2),
                                 fret::StringFret::fretted(2), fret::StringFret::fretted(1),
                                 fret::StringFret::open(), fret::StringFret::open()};
    // Open-string pitches from the low E string up. Adding the fret offsets 0, 2, 2, 1, 0, 0 gives
    // 40, 47, 52, 56, 59, 64, which is E major.
    constexpr std::array<std::uint8_t, 6> open{40, 45, 50, 55, 59, 64};
    CapturedGuitarSource source;
    GuitarSetup setup{pop()};
    setup.metric_interpretation = 0;
    setup.strum_choice = catalog_strum_pattern(setup.manifest)->value;
    source.setups.push_back(setup);
    GuitarVoicing v;
    v.label = "chord-1";
    v.chord_symbol = "E";
    v.end_tick = kBar;
    v.frets = frets;
    for (std::size_t s = 0; s < 6; ++s) v.pitches[s] = static_cast<std::uint8_t>(open[s] + frets[s].offset());
    // The fingering and barre are filled in only when the frets can be summarised as a shape;
    // otherwise the voicing keeps its defaults.
    if (const auto shape = fret::summarize_fretted_shape(frets, false)) {
        v.fingering = shape->fingers;
        v.barre = shape->barre;
    }
    source.voicings.push_back(v);
    GuitarGesture gesture;
    gesture.gesture_id = 1;
    // Strikes the strings from low to high, 32 ticks apart: string 0 at tick 480, string 5 at 640.
    // Note ids start at 1, and the gesture lists them in striking order, so notes and gesture
    // point at each other.
    for (std::uint8_t s = 0; s < 6; ++s) {
        GuitarNote note;
        note.label = "chord-1";
        note.note_id = s + 1;
        note.ordinal = s;
        note.onset_tick = 480 + 32u * s;
        note.end_tick = 3000;
        note.gesture_id = 1;
        note.string = s;
        note.fret = frets[s].offset();
        // Read back from the voicing rather than computed again, so a note cannot disagree with
        // the chord shape it belongs to.
        note.pitch = *v.pitches[s];
        note.velocity = 100;
        gesture.note_ids.push_back(note.note_id);
        source.notes.push_back(note);
    }
    gesture.first_onset_tick = 480;
    // The onset of string 5, tick 640. It repeats the spacing used in the loop above, so the two
    // must change together.
    gesture.last_onset_tick = 480 + 32 * 5;
    source.gestures.push_back(gesture);
    source.length_ticks = kBar;
    source.policy_revision = 2;
    source.witness.policy_revision = 2;
    // Admission comes last because it judges the finished source; its result replaces the
    // provisional witness that held only the policy revision. The result is dereferenced directly,
    // so the bar built here must be one that admission accepts.
    source.witness = *admit_guitar_source(source);
    return source;
}

void BM_AssemblyAtItsLimits(benchmark::State& state) {
    constexpr std::size_t kSources = 256;
    constexpr std::size_t kEntries = 4096;
    const CapturedGuitarSource bar = one_stroke_bar();
    BoundarySourceMap sources;
    // The same bar is stored under 256 different ids, so the map has its full number of entries
    // while the musical content stays constant.
    for (std::size_t i = 0; i < kSources; ++i) sources.emplace("s" + std::to_string(i), BoundarySource{bar, 0, kBar});
    std::vector<sequencer::PerformanceRange> ranges;
    for (std::size_t i = 0; i < kEntries; ++i) {
        // Sources repeat in turn, each used 16 times. Entry 300 plays ticks 0 to 3840 of "s44" at
        // 1,152,000 to 1,155,840, right where entry 299 ends.
        ranges.push_back({"step", "s" + std::to_string(i % kSources), 0, kBar, i * kBar, (i + 1) * kBar, 0});
    }
    const sequencer::Song song = chart_of(kEntries, {"E"}, 120.0f);
    for (auto _ : state) {
        auto performed = assemble_guitar_source(song, sources, ranges, 1);
        if (!performed) state.SkipWithError(performed.error().message.c_str());
        benchmark::DoNotOptimize(performed);
    }
    // The count is per iteration and the library scales it by the iterations run: 10 ms for one
    // assembly would read as 409,600 entries per second.
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(kEntries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AssemblyAtItsLimits)->Unit(benchmark::kMillisecond);

// Holds the inputs of the 32-bar benchmark, built in dependency order: the performance from the
// chart, a base plan without guitar, then a complete previous plan that has the guitar in it. All
// of this happens outside the timed loop.
struct ThirtyTwoBars {
    sequencer::Song chart = chart_of(32, {"G", "D/F#", "Em7", "Cadd9"}, 112.0f);
    sequencer::Performance performance;
    SectionBandSettings defaults;
    Accompaniment base;
    Accompaniment previous;

    ThirtyTwoBars() {
        performance = *sequencer::compile_performance(chart, {});
        defaults.manifest = pop();
        defaults.style_id = std::string(pop().id.text());
        defaults.options.guitar = GuitarConfiguration{};
        defaults.options.guitar->input.hand = {60, 6, 45, 3, 18, 8, 8};
        defaults.options.guitar->input.looped = 1;
        GenerationOptions options = defaults.options;
        // Clears the guitar in the copy only. The base is therefore generated without one, while
        // the defaults keep the configuration that capture and finish need.
        options.guitar.reset();
        base = *generate_accompaniment_for_style(performance.song, pop(), options, nullptr);
        auto captured = capture_band_guitar_sources(chart, performance, defaults, {}, false, nullptr);
        previous = *finish_band_guitar(performance, defaults, {}, false, *captured, nullptr, base);
        // Set only after the previous plan exists. Locked any earlier, the guitar would have had
        // no plan to reuse, since the calls above pass a null previous plan.
        defaults.options.locks[kGuitarPart] = true;
    }
};

void BM_CaptureBoundariesFinish32Bars(benchmark::State& state) {
    const ThirtyTwoBars fixture;
    for (auto _ : state) {
        auto captured = capture_band_guitar_sources(fixture.chart, fixture.performance, fixture.defaults,
                                                    {}, false, &fixture.previous);
        // Leaves the loop at once, because the finish step dereferences the captured sources.
        if (!captured) {
            state.SkipWithError(captured.error().c_str());
            break;
        }
        auto plan = finish_band_guitar(fixture.performance, fixture.defaults, {}, false, *captured,
                                       &fixture.previous, fixture.base);
        if (!plan) state.SkipWithError(plan.error().c_str());
        benchmark::DoNotOptimize(plan);
    }
    state.counters["bars/s"] = benchmark::Counter(32.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CaptureBoundariesFinish32Bars)->Unit(benchmark::kMillisecond);

}  // namespace
