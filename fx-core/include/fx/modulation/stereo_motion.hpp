// Stereo motion: one LFO with adjustable symmetry and a squarer waveform, driving either a
// stereo tremolo (mode 0: each channel's level, the right one phase-offset) or an auto-panner
// (mode 1: a constant-power pan position around a balance point). The cycle can follow the tempo.
//
//   auto motion = fx::new_stereo_motion(48000.0f, 0, values);   // 7 values, descriptor order
//   auto [l, r] = fx::process_stereo_motion_frame(motion, l_in, r_in, tempo_bpm);
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "fx/parameter_block.hpp"

namespace fx {

inline constexpr std::size_t kStereoMotionParameters = 7;
inline constexpr std::uint8_t kMotionTremolo = 0;
inline constexpr std::uint8_t kMotionAutoPan = 1;

// values: rate Hz, depth, waveform shape, symmetry, right phase degrees (tremolo) or stereo
// balance (auto-pan), dry/wet, cycle in beats (0 = the rate in Hz applies).
struct StereoMotion {
    double phase = 0.0;
    ParameterBlock<kStereoMotionParameters> values{};
    float sample_rate = 48000.0f;
    std::uint8_t mode = kMotionTremolo;
};

// A mode other than 0 or 1, or a block of the wrong length, is a broken invariant.
StereoMotion new_stereo_motion(float sample_rate, std::uint8_t mode, std::span<const double> values);
void configure_stereo_motion(StereoMotion& motion, const ParameterBlock<kStereoMotionParameters>& values);
void reset_stereo_motion(StereoMotion& motion);
// A NaN tempo counts as 120 bpm; the synchronised rate is held to 0.02..30 Hz.
std::pair<float, float> process_stereo_motion_frame(StereoMotion& motion, float left, float right, double tempo_bpm);

// Waveform in [-1, 1] at phase 0..1: symmetry c moves the trough (c = 0.5: a plain cosine),
// shape 1 rounds it into a square.
double motion_waveform(double symmetry, double shape, double phase);
// A gain between 1 - depth and 1.
float tremolo_gain(double symmetry, double shape, double depth, double phase);

}  // namespace fx
