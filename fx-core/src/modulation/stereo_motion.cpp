/*
 * Modulates the level of a stereo pair with one LFO, either as a tremolo on both channels or as an
 * auto-pan that moves level between them. Each frame derives the rate from a setting or the tempo,
 * advances the phase, shapes it through motion_waveform and mixes the result with the input.
 */
#include "fx/modulation/stereo_motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/clamp.hpp"
#include "dsp/sample_rate.hpp"
#include "fx/tempo.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

NodeKindCode code_of(std::uint8_t mode) {
    return mode == kMotionAutoPan ? NodeKindCode::StereoMotionAutoPan : NodeKindCode::StereoMotionTremolo;
}

double frac(double x) { return x - std::floor(x); }

}  // namespace

// Symmetry is the point in the cycle where the trough falls: at 0.25, phase 0.125 gives 0 and
// phase 0.25 gives -1. Shape blends towards a squarer wave that still meets -1, 0 and 1; at shape
// 1, 0.5 becomes 3.5 / 4 = 0.875.
double motion_waveform(double symmetry, double shape, double phase) {
    const double u = phase < symmetry ? phase * 0.5 / symmetry : (phase - symmetry) * 0.5 / (1.0 - symmetry) + 0.5;
    const double v = std::cos(2.0 * std::numbers::pi * u);
    return v + shape * (7.0 * v / (6.0 * std::abs(v) + 1.0) - v);
}

// The gain only dips: depth 0.6 moves it between 1 and 0.4.
float tremolo_gain(double symmetry, double shape, double depth, double phase) {
    return static_cast<float>(1.0 + depth * 0.5 * (motion_waveform(symmetry, shape, phase) - 1.0));
}

StereoMotion new_stereo_motion(float sample_rate, std::uint8_t mode, std::span<const double> values) {
    support::require_invariant(mode <= kMotionAutoPan, "stereo motion mode is 0 or 1");
    StereoMotion motion;
    motion.mode = mode;
    motion.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    motion.values = initial_parameter_block<kStereoMotionParameters>(code_of(mode), values, "stereo motion");
    return motion;
}

void configure_stereo_motion(StereoMotion& motion, const ParameterBlock<kStereoMotionParameters>& values) {
    if (same_parameter_block(values, motion.values)) return;  // the graph hands over an unchanged block every frame
    sanitize_parameters(code_of(motion.mode), values, motion.values, motion.values);
}

void reset_stereo_motion(StereoMotion& motion) { motion.phase = 0.0; }

std::pair<float, float> process_stereo_motion_frame(StereoMotion& motion, float left, float right, double tempo_bpm) {
    const auto& v = motion.values;
    const double beats = v[6];
    // With beats set, the cycle lasts that many beats: 120 bpm and 4 beats give 0.5 Hz.
    const double rate =
        beats != 0.0 ? std::min(30.0, std::max(0.02, tempo_or_default(tempo_bpm) / 60.0 / beats)) : v[0];
    const double phi = motion.phase;
    // The phase advances before the dry shortcut below, so the motion keeps time while mix is 0.
    motion.phase += rate / motion.sample_rate;
    if (motion.phase >= 1.0) motion.phase -= 1.0;

    const double mix = v[5];
    if (mix == 0.0) return {left, right};
    double gain_left, gain_right;
    if (motion.mode == kMotionTremolo) {
        gain_left = tremolo_gain(v[3], v[2], v[1], phi);
        gain_right = tremolo_gain(v[3], v[2], v[1], frac(phi + v[4] / 360.0));
    } else {
        const double p = dsp::clamp_ordered(v[4] + v[1] * motion_waveform(v[3], v[2], phi), -1.0, 1.0);
        // The squared gains sum to 2, which holds the power steady: p = 0 gives 1 and 1, p = 1
        // gives 0 and about 1.414.
        gain_left = std::sqrt(1.0 - p);
        gain_right = std::sqrt(1.0 + p);
    }
    return {static_cast<float>(left * (1.0 - mix) + left * gain_left * mix),
            static_cast<float>(right * (1.0 - mix) + right * gain_right * mix)};
}

}  // namespace fx
