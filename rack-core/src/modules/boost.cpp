/*
 * Runs a mono signal through a high-pass, a 750 Hz peak filter, a smoothed gain and a soft
 * limiter, in that order. Control updates set the gain target and redesign filters in the shared
 * state, which the sample loop then reads.
 */
#include "rack/modules/boost.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/decibels.hpp"
#include "dsp/smoothing.hpp"
#include "read_control.hpp"

namespace rack {
namespace {

constexpr float kHighPassQ = 0.707f;
constexpr float kPeakHz = 750.0f;
constexpr float kPeakQ = 0.9f;

}  // namespace

float boost_soft_limit(float y) {
    const float magnitude = std::abs(y);
    // The negated test also returns a NaN unchanged. Above 2 the excess is squeezed towards a
    // ceiling of 2.4: an input of 3 gives about 2.305.
    if (!(magnitude > 2.0f)) return y;
    return std::copysign(2.0f + 0.4f * std::tanh(magnitude - 2.0f), y);
}

BoostModule::BoostModule(float sample_rate) {
    BoostState& s = state_;
    // The rate comes first because both designs and the smoothing coefficient read it.
    s.rate = module_sample_rate(sample_rate);
    design_high_pass(110.0f);
    design_peak(2.0f);
    s.gain_coefficient = dsp::smoothing_coefficient_seconds(0.010f, s.rate);
}

void BoostModule::design_high_pass(float frequency) {
    state_.high_pass_coefficients = fft::design_highpass_biquad_f32(frequency, state_.rate, kHighPassQ);
    state_.designed_tight = frequency;
    ++designs_;
}

void BoostModule::design_peak(float gain_db) {
    state_.peak_coefficients = fft::design_peaking_biquad_f32(kPeakHz, gain_db, state_.rate, kPeakQ);
    state_.designed_mid_push = gain_db;
    ++designs_;
}

void BoostModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    BoostState& s = state_;
    const float level = detail::read_clamped(values, row, "level", -12.0f, 12.0f);
    const float gain = detail::read_clamped(values, row, "gain", -12.0f, 18.0f);
    const float target = dsp::db_to_gain(level + gain);
    if (std::isfinite(target)) s.target_gain = target;
    const float tight = detail::read_clamped(values, row, "tight", 30.0f, 320.0f);
    // Comparing with the last designed value lets small moves add up: from 110, a step to 110.4
    // changes nothing, but 110.8 redesigns.
    if (std::abs(tight - s.designed_tight) > 0.5f) design_high_pass(tight);
    const float mid = detail::read_clamped(values, row, "mid_push", -6.0f, 12.0f);
    if (std::abs(mid - s.designed_mid_push) > 0.02f) design_peak(mid);
}

void BoostModule::process_mono(std::span<float> buffer) {
    BoostState& s = state_;
    for (float& sample : buffer) {
        const float h = process_biquad_sample(s.high_pass, sample, s.high_pass_coefficients);
        const float p = process_biquad_finite(s.peak, h, s.peak_coefficients);
        // The gain glides per sample, so a new target causes no sudden jump.
        s.gain = dsp::one_pole_step(s.gain, s.target_gain, s.gain_coefficient);
        sample = boost_soft_limit(p * s.gain);
    }
}

void BoostModule::reset() {
    state_.high_pass = state_.peak = {};
    // Starting at the target avoids a glide after a reset; the filter designs stay.
    state_.gain = state_.target_gain;
}

}  // namespace rack
