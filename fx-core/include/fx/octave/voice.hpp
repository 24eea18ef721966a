// The octave node's voices: one master phase running two octaves below the tracked pitch feeds
// three additive voices (octave down, two octaves down, octave up), each a sine with a shaped
// third and fifth harmonic; the fifth fades out as it nears 0.46 of the sample rate.
//
//   fx::OctaveVoiceInputs in{{0.55, 0.2, 0.0}, 48000.0f, 110.0, 0.3, 0.28, 0.38, phase};
//   float down = fx::octave_voice_sample(in, 0);
#pragma once

#include <array>
#include <cstddef>

namespace fx {

// One frame's view of the octave node, borrowed by the voices.
struct OctaveVoiceInputs {
    std::array<double, 3> levels{};  // octave down, two octaves down, octave up
    float sample_rate = 48000.0f;
    double frequency = 0.0;  // smoothed tracked pitch, Hz
    double envelope = 0.0;
    double lower_shape = 0.0;
    double upper_shape = 0.0;
    double phase = 0.0;  // master phase before this frame's advance, turns
};

// s + color * (0.25 sin 3x + 0.1 b sin 5x) at x = 2 pi phase, with b the fifth's band-limit weight
// for a voice at `frequency`.
double octave_voice(double phase, double frequency, float sample_rate, double color);

// Voice 0 (octave down), 1 (two octaves down) or 2 (octave up); any other index is a broken
// invariant.
float octave_voice_sample(const OctaveVoiceInputs& inputs, std::size_t voice);

}  // namespace fx
