/*
 * Supplies the built-in bass tunings and converts between string, fret and pitch. The pitch
 * functions go through open_string_midi, which turns pitch class and octave into a MIDI number,
 * and add the fret in semitones. Tunings list their strings from the lowest up, and string indices
 * follow that order.
 */
#include "fret/tuning.hpp"

#include "support/internal_error.hpp"

namespace fret {
namespace {

Tuning make_tuning(std::initializer_list<OpenString> strings) { return Tuning{strings}; }

constexpr OpenString kB0{11, 0};
constexpr OpenString kD1{2, 1};
constexpr OpenString kE1{4, 1};
constexpr OpenString kA1{9, 1};
constexpr OpenString kD2{2, 2};
constexpr OpenString kG2{7, 2};
constexpr OpenString kC3{0, 3};

}  // namespace

Tuning standard_bass_tuning() { return make_tuning({kE1, kA1, kD2, kG2}); }
Tuning five_string_bass_tuning() { return make_tuning({kB0, kE1, kA1, kD2, kG2}); }
Tuning six_string_bass_tuning() { return make_tuning({kB0, kE1, kA1, kD2, kG2, kC3}); }
Tuning drop_d_bass_tuning() { return make_tuning({kD1, kA1, kD2, kG2}); }

Tuning bass_tuning_for_kind(std::uint8_t kind) {
    switch (kind) {
        case 1: return five_string_bass_tuning();
        case 2: return six_string_bass_tuning();
        case 3: return drop_d_bass_tuning();
        // Kind 0 and unknown values both fall back to the standard four strings.
        default: return standard_bass_tuning();
    }
}

int open_string_midi(const OpenString& string) {
    // The extra 12 puts octave 0 at MIDI 12: kE1 gives 4 + 12 + 12 = 28 and kB0 gives 11 + 0 + 12
    // = 23.
    return int{string.pitch_class} + 12 * int{string.octave} + 12;
}

// Takes the first string without comparing pitches, so the tuning must list its lowest string
// first. An empty tuning answers with kE1.
harmony::StringPitch lowest_string_pitch(const Tuning& tuning) {
    if (tuning.strings.empty()) return harmony::string_pitch_from_midi(open_string_midi(kE1));
    return harmony::string_pitch_from_midi(open_string_midi(tuning.strings.front()));
}

harmony::StringPitch string_pitch_at_fret(const Tuning& tuning, std::size_t string_index,
                                          std::uint8_t fret) {
    support::require_invariant(string_index < tuning.strings.size(),
                               "string_pitch_at_fret: string index names a string of the tuning");
    return harmony::string_pitch_from_midi(open_string_midi(tuning.strings[string_index]) + fret);
}

// Results run string by string with frets ascending, and fret 0 and highest_fret are both
// included.
std::vector<FretPosition> fret_positions_for_pitch_class(const Tuning& tuning,
                                                         std::uint8_t pitch_class,
                                                         std::uint8_t highest_fret) {
    std::vector<FretPosition> positions;
    for (std::size_t s = 0; s < tuning.strings.size(); ++s) {
        // Numbers count from 1 at the first string and stay at 255 from index 254 on, where the
        // narrow type would otherwise wrap.
        const auto string_number = static_cast<std::uint8_t>(s >= 254 ? 255 : s + 1);
        // An int counter lets the loop end when highest_fret is 255; an eight-bit one would wrap
        // to 0 and never pass it.
        for (int f = 0; f <= highest_fret; ++f) {
            const harmony::StringPitch pitch =
                string_pitch_at_fret(tuning, s, static_cast<std::uint8_t>(f));
            if (pitch.pitch_class == pitch_class)
                positions.push_back({pitch, string_number, static_cast<std::uint8_t>(f)});
        }
    }
    return positions;
}

}  // namespace fret
