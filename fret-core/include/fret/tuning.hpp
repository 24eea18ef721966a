// Fretboard tunings and the pitch a string sounds at a fret.
//
// A `Tuning` lists its strings lowest-pitched first; an open string's MIDI number is
// pitch class + 12 × octave + 12 (E1 = 28). `fret_positions_for_pitch_class` lists every place a
// pitch class can be played, ordered by string, then fret.
#pragma once

#include <cstdint>
#include <vector>

#include "harmony/pitch.hpp"

namespace fret {

struct OpenString {
    std::uint8_t pitch_class = 0;  // 0..=11, 0 = C
    std::uint8_t octave = 0;
    bool operator==(const OpenString&) const = default;
};

struct Tuning {
    std::vector<OpenString> strings;  // lowest-pitched string first
    bool operator==(const Tuning&) const = default;
};

struct FretPosition {
    harmony::StringPitch pitch;
    std::uint8_t string = 0;  // 1-based index in the tuning, 255 at most
    std::uint8_t fret = 0;    // 0 = open string
    bool operator==(const FretPosition&) const = default;
};

Tuning standard_bass_tuning();
Tuning five_string_bass_tuning();
Tuning six_string_bass_tuning();
Tuning drop_d_bass_tuning();
// 1 five-string, 2 six-string, 3 drop D; anything else the standard four-string tuning.
Tuning bass_tuning_for_kind(std::uint8_t kind);

// MIDI number of an open string.
int open_string_midi(const OpenString& string);
// The first string, open; E1 for an empty tuning.
harmony::StringPitch lowest_string_pitch(const Tuning& tuning);
// `string_index` is 0-based and must name a string of the tuning (InternalError otherwise).
harmony::StringPitch string_pitch_at_fret(const Tuning& tuning, std::size_t string_index,
                                          std::uint8_t fret);
std::vector<FretPosition> fret_positions_for_pitch_class(const Tuning& tuning,
                                                         std::uint8_t pitch_class,
                                                         std::uint8_t highest_fret);

}  // namespace fret
