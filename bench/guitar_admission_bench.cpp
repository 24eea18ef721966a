// The guitar admission gate at its capacity. Goals: admission plus stored-witness verification
// of a 65,536-note source under 100 ms, and harmonic silence of a 4096-chord chart under 10 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "arranger/services.hpp"
#include "arranger/strum/admission.hpp"
#include "arranger/strum/families.hpp"
#include "arranger/strum/silence.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/registry.hpp"
#include "fret/shape.hpp"

namespace {

using namespace arranger;

// Ticks per bar. The three strokes of a bar start 1280 apart, which divides it exactly.
constexpr std::uint64_t kBar = 3840;
constexpr std::uint64_t kBars = 3970;  // 1985 E bars of 18 notes and 1985 A bars of 15: 65,505

// Builds the one-bar voicing that starts at `start`: an open E with all six strings sounding, or
// an open A with the lowest string muted. The pitch of a string is its open MIDI number plus the
// fret, so E gives 40, 47, 52, 56, 59, 64 and A gives 45, 52, 57, 61, 64. A muted string's pitch
// is left unset.
GuitarVoicing grip(std::uint64_t start, bool e_major) {
    const fret::StringFret o = fret::StringFret::open(), m = fret::StringFret::muted();
    const auto f = [](std::uint8_t n) { return fret::StringFret::fretted(n); };
    const fret::SixStrings frets =
        e_major ? fret::SixStrings{o, f(2), f(2), f(1), o, o} : fret::SixStrings{m, o, f(2), f(2), f(2), o};
    constexpr std::uint8_t open[] = {40, 45, 50, 55, 59, 64};
    GuitarVoicing v;
    v.label = "c" + std::to_string(start / kBar);
    v.chord_symbol = e_major ? "E" : "A";
    v.start_tick = start;
    v.end_tick = start + kBar;
    v.frets = frets;
    for (std::size_t s = 0; s < 6; ++s) {
        if (frets[s].sounds()) v.pitches[s] = static_cast<std::uint8_t>(open[s] + frets[s].offset());
    }
    // Fingers and barre are derived from the frets, so they cannot disagree with the shape if a
    // grip is changed.
    const auto shape = fret::summarize_fretted_shape(frets, false);
    v.fingering = shape->fingers;
    v.barre = shape->barre;
    return v;
}

// Three down strokes a bar, each string ringing to its next pluck; the last stroke lets go early
// enough for the hand to change grips (ceiling 250 BPM: 4 ticks per millisecond).
CapturedGuitarSource large_source() {
    CapturedGuitarSource source;
    GuitarSetup setup{style::init_builtin_style_manifests()[static_cast<std::size_t>(style::BuiltinStyle::ModernPop)]};
    setup.manifest.tempo.maximum_bpm = 250.0f;
    setup.metric_interpretation = 0;
    setup.strum_choice = catalog_strum_pattern(setup.manifest)->value;
    source.setups = {setup};
    source.policy_revision = 2;
    source.witness.policy_revision = 2;
    source.length_ticks = kBars * kBar;
    for (std::uint64_t bar = 0; bar < kBars; ++bar) {
        source.voicings.push_back(grip(bar * kBar, bar % 2 == 0));
        // This reference stays valid because no voicing is added until the next bar; a push_back
        // may move the elements.
        const GuitarVoicing& v = source.voicings.back();
        for (std::uint64_t stroke = 0; stroke < 3; ++stroke) {
            const std::uint64_t onset = bar * kBar + stroke * 1280;
            // In bar 0 the strokes start at 0, 1280 and 2560 and end at 1280, 2560 and 3440. The
            // last one stops 400 ticks before the bar line, which is 100 ms at the tempo ceiling.
            const std::uint64_t end = stroke < 2 ? onset + 1280 : (bar + 1) * kBar - 400;
            GuitarGesture g;
            // Ids start at 1 and follow the position in the vector, as the note ids below do.
            g.gesture_id = source.gestures.size() + 1;
            g.voicing = bar;
            std::uint64_t k = 0;
            for (std::uint8_t s = 0; s < 6; ++s) {
                // A muted string is skipped without advancing k, so the sounding strings stay
                // evenly spaced however many there are.
                if (!v.frets[s].sounds()) continue;
                GuitarNote n;
                n.label = v.label;
                n.note_id = source.notes.size() + 1;
                // Strings are struck 32 ticks apart, 8 ms at the ceiling. The next stroke uses the
                // same offsets, so a string's note ends before its next pluck: the sixth string of
                // an E stroke rings from 160 to 1280 and is struck again at 1440.
                n.onset_tick = onset + 32 * k++;
                n.end_tick = end;
                n.gesture_id = g.gesture_id;
                n.voicing = bar;
                n.string = s;
                n.fret = v.frets[s].offset();
                n.pitch = *v.pitches[s];
                n.velocity = 90;
                g.note_ids.push_back(n.note_id);
                source.notes.push_back(n);
            }
            g.first_onset_tick = onset;
            // k now counts the notes of the stroke: six put the last onset at +160, five at +128.
            // It must not be zero, as the unsigned subtraction would wrap; both grips sound at
            // least five strings.
            g.last_onset_tick = onset + 32 * (k - 1);
            source.gestures.push_back(g);
        }
    }
    // Done last, because the witness is computed from the finished voicings, notes and gestures.
    // Changing any of them afterwards would leave the stored witness describing a different
    // source.
    source.witness = *admit_guitar_source(source);
    return source;
}

void BM_AdmitAndVerify65536Notes(benchmark::State& state) {
    const CapturedGuitarSource source = large_source();
    // Checks the fixture once, outside the timing: the 65,505 notes built must reach the floor of
    // 65,500, and the stored witness must verify. Otherwise the loop could be timing an early
    // rejection.
    if (source.notes.size() < 65500 || !verify_stored_physical_witness(source)) {
        state.SkipWithError("fixture source does not admit");
        return;
    }
    for (auto _ : state) {
        auto witness = admit_guitar_source(source);
        auto verified = verify_stored_physical_witness(source);
        benchmark::DoNotOptimize(witness);
        benchmark::DoNotOptimize(verified);
    }
    state.counters["notes"] = static_cast<double>(source.notes.size());
    // This flag multiplies the count by the iterations before dividing by time, so the value given
    // is the notes of a single iteration.
    state.counters["notes/s"] = benchmark::Counter(static_cast<double>(source.notes.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AdmitAndVerify65536Notes)->Unit(benchmark::kMillisecond);

// The 4096 chords are all "N.C.", each one bar long and starting where the previous one ends, so
// they cover the song's 15,728,640 ticks with no gap or overlap.
void BM_HarmonicSilence4096Chords(benchmark::State& state) {
    sequencer::Song song;
    song.schema = 3;
    song.length_ticks = 4096 * kBar;
    for (std::uint64_t i = 0; i < 4096; ++i) {
        sequencer::Chord chord;
        chord.id = "n" + std::to_string(i);
        chord.symbol = "N.C.";
        chord.kind = harmony::ChordKind::Unrecognised;
        chord.start_tick = i * kBar;
        chord.length_ticks = kBar;
        song.chords.push_back(chord);
    }
    // Tested once before timing, so that a refused chart is reported as an error instead of being
    // measured as a fast result.
    if (!validate_harmonic_silence(song, 2, 0)) {
        state.SkipWithError("chart is not harmonic silence");
        return;
    }
    for (auto _ : state) {
        auto source = validate_harmonic_silence(song, 2, 0);
        benchmark::DoNotOptimize(source);
    }
    state.counters["chords/s"] =
        benchmark::Counter(4096.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HarmonicSilence4096Chords)->Unit(benchmark::kMillisecond);

}  // namespace
