// Comping controls over a captured band guitar: 4,096 comping instructions over 64 bars (a Hold
// struck at every bar line and carried on by 63 continuations) composed into the performed
// guitar, with the number of gate passes the control gestures needed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/services.hpp"
#include "arranger/strum/planner/assembly.hpp"
#include "arranger/strum/planner/controls.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/registry.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/song.hpp"

namespace {

using namespace arranger;

constexpr std::uint64_t kBar = 3840;
constexpr std::size_t kBars = 64;
constexpr std::size_t kPerBar = 64;  // 64 x 64 = 4,096 instructions
// 3840 / 64 = 60 ticks with no remainder, so the pieces tile a bar without a gap or an overlap.
constexpr std::uint64_t kPiece = kBar / kPerBar;

const style::StyleManifest& pop() {
    // The enum's value is the index, so the table has to keep the enum's order.
    return style::init_builtin_style_manifests()[static_cast<std::size_t>(style::BuiltinStyle::ModernPop)];
}

sequencer::Song controlled_chart() {
    const std::vector<std::string> symbols{"G", "D/F#", "Em7", "Cadd9"};
    sequencer::Song song;
    song.schema = 3;
    song.tempo_bpm = 100.0f;
    song.length_ticks = kBars * kBar;
    // The four symbols repeat 16 times over the 64 bars, with chords that meet end to end, so no
    // instruction falls outside a chord.
    for (std::size_t i = 0; i < kBars; ++i) {
        sequencer::Chord chord;
        chord.id = "chord-" + std::to_string(i + 1);
        (void)sequencer::set_chord_from_symbol(chord, symbols[i % symbols.size()]);
        chord.start_tick = i * kBar;
        chord.length_ticks = kBar;
        song.chords.push_back(chord);
        for (std::size_t k = 0; k < kPerBar; ++k) {
            const std::uint64_t start = i * kBar + k * kPiece;
            // The flag is true for the first piece of a bar and false for the 63 that carry it on.
            // Bar 2, piece 3 runs from 7680 + 180 = 7860 to 7920.
            song.playback_instructions.push_back(
                {start, start + kPiece, sequencer::Hold{k == 0}, sequencer::PlaybackPart::Comping});
        }
    }
    song.sections.push_back({"section-a", "section-a", 0, song.length_ticks});
    return song;
}

struct Fixture {
    // Members are initialised before the constructor's body runs, so the chart is complete when
    // the performance is compiled from it, and the capture then needs both.
    sequencer::Song chart = controlled_chart();
    sequencer::Performance performance;
    CapturedGuitarSources captured;

    Fixture() {
        performance = *sequencer::compile_performance(chart, {});
        SectionBandSettings defaults;
        defaults.manifest = pop();
        defaults.style_id = std::string(pop().id.text());
        defaults.options.guitar = GuitarConfiguration{};
        defaults.options.guitar->input.hand = {60, 6, 45, 3, 18, 8, 8};
        defaults.options.guitar->input.looped = 1;
        captured = *capture_band_guitar_sources(chart, performance, defaults, {}, true, nullptr);
    }

    // Gate passes of one composition, through the same steps the entry takes.
    std::uint64_t gate_passes() const {
        // Works on a copy without the instructions, which gives the plain guitar the controls are
        // laid over. The steps below go back to `performance.song`, which still has them; clearing
        // those would leave nothing to compose.
        sequencer::Song base_song = performance.song;
        base_song.playback_instructions.clear();
        auto base = assemble_guitar_source(base_song, captured.plans, performance.ranges, 0);
        // From here each step feeds the next: the timeline is resolved against the base, the spans
        // come from both, and the shell is built from all three before the gestures are composed
        // into it.
        auto timeline = resolve_control_timeline(performance.song, *base);
        auto spans = derive_control_spans(*base, *timeline);
        CapturedGuitarSource shell = build_controlled_shell(performance.song, *base, *timeline, *spans, 1);
        ControlGestureStats stats;
        (void)compose_control_gestures(*base, spans->origins, shell, captured.plans, performance.ranges,
                                       false, &stats);
        return stats.gate_passes;
    }
};

void BM_CompingControls4096Over64Bars(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the chart is compiled and captured once, outside the timed loop.
    static const Fixture fixture;
    for (auto _ : state) {
        auto composed = compose_controlled_entries(fixture.performance.song, fixture.captured.plans,
                                                   fixture.performance.ranges, 1, false);
        // After SkipWithError the loop has to be left by hand, so the break keeps a failed
        // composition from being used.
        if (!composed) {
            state.SkipWithError(composed.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(composed);
    }
    // The value is the 4,096 instructions of one iteration; this counter kind multiplies it by the
    // iterations and divides by the time.
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(kBars * kPerBar), benchmark::Counter::kIsIterationInvariantRate);
    // Counted after the loop in a separate composition, so collecting the statistics adds nothing
    // to the measured time.
    state.counters["gate_passes"] = static_cast<double>(fixture.gate_passes());
}
BENCHMARK(BM_CompingControls4096Over64Bars)->Unit(benchmark::kMillisecond);

}  // namespace
