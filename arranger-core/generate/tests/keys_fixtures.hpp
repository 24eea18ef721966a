// Songs, settings and an independent playability checker for the keyboard comping tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "arranger/records.hpp"
#include "sequencer/song.hpp"

namespace arranger::testing_support {

// The default length is one 4/4 bar at 960 ticks per quarter, 4 x 960 = 3840. A test that uses
// another resolution or meter has to give its own length.
struct ChartChord {
    std::string symbol;  // "N.C." for a rest
    std::uint64_t length = 3840;
};

struct ChartMeter {
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    std::vector<std::uint8_t> groups;  // authored beat grouping, schema 3
};

// One section "A" over chords laid end to end.
inline sequencer::Song keys_song(const std::vector<ChartChord>& chords, ChartMeter meter = {},
                                 std::uint16_t tpq = 960, float tempo = 120.0f,
                                 std::uint8_t section_class = sequencer::kNeutralSectionClass) {
    sequencer::Song song;
    song.tempo_bpm = tempo;
    song.ticks_per_quarter = tpq;
    song.time_signature = {meter.numerator, meter.denominator};
    // Without groups the song keeps its default schema and has no meter points. With them it needs
    // schema 3, and the point at tick 0 repeats the signature so that both descriptions of the
    // meter agree.
    if (!meter.groups.empty()) {
        song.schema = 3;
        song.meter_points.push_back({meter.groups, 0, 0, meter.numerator, meter.denominator});
    }
    std::uint64_t tick = 0;
    for (std::size_t i = 0; i < chords.size(); ++i) {
        sequencer::Chord chord;
        chord.id = "c" + std::to_string(i);
        chord.start_tick = tick;
        chord.length_ticks = chords[i].length;
        // A rest is set by hand and does not go through the symbol parser. Its kind stays
        // Unrecognised and its symbol is what marks it.
        if (chords[i].symbol == "N.C.") {
            chord.symbol = "N.C.";
            chord.kind = harmony::ChordKind::Unrecognised;
        } else if (auto ok = sequencer::set_chord_from_symbol(chord, chords[i].symbol); !ok) {
            // A symbol that does not parse is a mistake in the test's own chart, so it stops the
            // test here and does not leave a half-filled chord in the song.
            throw std::logic_error(ok.error().message);
        }
        song.chords.push_back(chord);
        tick += chords[i].length;
    }
    // The running tick has become the sum of all chord lengths, so the song and its one section
    // end exactly where the last chord does, with no gap or overlap between chords.
    song.length_ticks = tick;
    song.sections.push_back({"A", "A", 0, tick, 1.0f, section_class});
    return song;
}

// Straight, rate 1, steady timing, no push: every note starts on its onset.
inline KeyboardSettings keys_settings(std::uint8_t pattern, std::uint8_t tier,
                                      std::uint8_t touch = 1, float push = 0.0f) {
    KeyboardSettings s;
    s.seed = 7;
    s.level = 0.5f;
    s.push = push;
    s.density = 0.0f;
    s.humanize = 0.0f;
    s.rate = 1.0f;
    s.steady_timing = 1;
    s.touch = touch;
    s.pattern = pattern;
    s.density_tier = tier;
    return s;
}

// The reference splitmix64 finaliser, written out here so the tests do not read the code's.
inline std::uint32_t reference_mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    // Only the low 32 bits are kept. The multiplications above rely on unsigned arithmetic
    // wrapping at 64 bits.
    return static_cast<std::uint32_t>(x & 0xffffffffULL);
}

inline std::uint32_t reference_hash(std::uint64_t position, std::uint64_t seed, std::uint64_t grip) {
    // A left rotation by 25, since 25 + 39 = 64. At position 0 it gives 0, so the first bar's hash
    // depends on the seed and the grip alone.
    const std::uint64_t rotated = (position << 25) | (position >> 39);
    return reference_mix((rotated ^ seed) + grip * 0x9e3779b97f4a7c15ULL);
}

// Pairwise playability: the first broken rule as text, empty when two hands can play it.
inline std::string two_hand_fault(const std::vector<KeyboardNote>& notes) {
    // It is enough to look at the moments when a note starts, because the set of held keys can
    // only grow at a start. Each note is checked against everything sounding at that tick.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const KeyboardNote& a = notes[i];
        if (a.hand > 1) return "hand " + std::to_string(a.hand);
        if (a.velocity < 18 || a.velocity > 119) return "velocity " + std::to_string(a.velocity);
        std::size_t same_hand = 0;
        for (std::size_t j = 0; j < notes.size(); ++j) {
            const KeyboardNote& b = notes[j];
            // Ends are exclusive: a note that stops on the tick where another starts is already
            // released, so a key may be repeated back to back.
            const bool sounding = b.start_tick <= a.start_tick && a.start_tick < b.end_tick;
            if (!sounding || b.hand != a.hand) {
                // Two hands cannot hold the same key either, so this clash is tested before notes
                // of the other hand are skipped. Span and finger count apply within one hand only.
                if (i != j && sounding && b.key == a.key) return "key held twice";
                continue;
            }
            ++same_hand;
            if (i != j && b.key == a.key) return "key held twice";
            const int span = int{a.key} - int{b.key};
            if (span > 12 || span < -12) return "hand span " + std::to_string(span);
        }
        if (same_hand > 5) return "more than five notes in one hand";
    }
    return {};
}

}  // namespace arranger::testing_support
