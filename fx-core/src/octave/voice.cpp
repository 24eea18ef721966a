/*
 * Computes one sample of an octave voice as a sine with coloured third and fifth harmonics. A
 * table row per voice ties the caller's shared phase to that voice's frequency and selects which
 * of the two colours it uses.
 */
#include "fx/octave/voice.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/internal_error.hpp"

namespace fx {
namespace {

struct VoiceRow {
    // The shared phase runs at a quarter of the tracked frequency, so phase_multiplier must stay
    // four times frequency_factor.
    double frequency_factor;
    double phase_multiplier;
    bool upper;
};

constexpr std::array<VoiceRow, 3> kVoices{{{0.5, 2.0, false}, {0.25, 1.0, false}, {2.0, 8.0, true}}};

}  // namespace

double octave_voice(double phase, double frequency, float sample_rate, double color) {
    const double s = std::sin(2.0 * std::numbers::pi * phase);
    const double s2 = s * s;
    // The multiple-angle identities give sin 3x and sin 5x from the one sine already computed.
    const double sin3 = s * (3.0 - 4.0 * s2);
    const double sin5 = s * (16.0 * s2 * s2 - 20.0 * s2 + 5.0);
    // Fades out the fifth harmonic before it reaches half the sample rate. At 48000 it is full up
    // to a voice frequency of 3840 and gone from 4416.
    const double band_limit = std::clamp((0.46 - 5.0 * frequency / sample_rate) / 0.06, 0.0, 1.0);
    return s + color * (0.25 * sin3 + 0.1 * band_limit * sin5);
}

float octave_voice_sample(const OctaveVoiceInputs& in, std::size_t voice) {
    if (voice >= kVoices.size()) throw support::InternalError("octave voice index must be 0, 1 or 2");
    const auto& row = kVoices[voice];
    const double level = in.levels[voice];
    if (level == 0.0 || in.envelope == 0.0) return 0.0f;
    // The waveform repeats every turn; wrapping keeps sin's argument small.
    double phase = in.phase * row.phase_multiplier;
    phase -= std::floor(phase);
    const double shape = row.upper ? in.upper_shape : in.lower_shape;
    const double wave = octave_voice(phase, in.frequency * row.frequency_factor, in.sample_rate, shape);
    return static_cast<float>(level * in.envelope * wave);
}

}  // namespace fx
