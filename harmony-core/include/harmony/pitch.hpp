// Pitches: a pitch class (0..=11, C = 0) and a sounding MIDI pitch with its equal-tempered
// frequency, octave and pitch class, the note record fretboards and keyboard hands share.
//
//   const harmony::StringPitch a4 = harmony::string_pitch_from_midi(69);  // 440 Hz, octave 4
#pragma once

#include <cstdint>

namespace harmony {

// 0..=11 with C = 0.
using PitchClass = std::uint8_t;

struct StringPitch {
    float frequency = 0.0f;       // Hz, equal temperament around A4 = 440, single precision
    std::int16_t midi = 0;
    std::int8_t octave = 0;       // floor(midi / 12) - 1
    PitchClass pitch_class = 0;   // midi mod 12, always 0..=11
    bool operator==(const StringPitch&) const = default;
};

// Any MIDI number, negative ones included (octave and pitch class round toward minus infinity).
StringPitch string_pitch_from_midi(int midi);

}  // namespace harmony
