/*
 * Silences a mono signal when its level falls below a threshold. A high-passed copy of the input
 * feeds an envelope follower, and the envelope drives an open, hold and closed decision with
 * separate opening and closing thresholds. The decision sets a target gain, which is smoothed and
 * applied to the unfiltered input. Controls are turned into gains, sample counts and coefficients
 * beforehand, so the sample loop does no such conversions.
 */
#include "rack/modules/gate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "dsp/decibels.hpp"
#include "dsp/smoothing.hpp"
#include "read_control.hpp"

namespace rack {
namespace {

// The hysteresis is the distance from the opening threshold down to the closing one. Rows are
// picked by the mode enum's numeric value, so their order must match it.
struct ModeRow {
    float hysteresis_db;
    float release_scale;
    float attack_seconds;
};

constexpr std::array<ModeRow, 3> kModes{{{5.0f, 1.25f, 0.0008f}, {3.5f, 0.85f, 0.0003f}, {2.2f, 0.48f, 0.00018f}}};

constexpr double kSideChainQ = 0.707;

}  // namespace

GateModule::GateModule(float sample_rate) {
    const float fs = module_sample_rate(sample_rate);
    state_.rate = fs;
    // About 672 samples at 48000 Hz.
    state_.hold_samples = static_cast<std::uint64_t>(0.014f * fs);
    state_.open_threshold = dsp::db_to_gain(-46.0f);
    state_.close_threshold = dsp::db_to_gain(-50.0f);
    state_.attack_coef = dsp::decay_factor_seconds(0.0003f, fs);
    state_.release_coef = dsp::decay_factor_seconds(0.042f, fs);
    state_.floor_gain = dsp::db_to_gain(-88.0f);
    design_side_chain(140.0f);
    // The follower's 450 Hz attack and 28 Hz release depend on the rate alone.
    envelope_attack_ = std::exp(-2.0f * std::numbers::pi_v<float> * 450.0f / fs);
    envelope_release_ = std::exp(-2.0f * std::numbers::pi_v<float> * 28.0f / fs);
}

void GateModule::design_side_chain(float frequency) {
    state_.side_chain_coefficients =
        fft::to_f32(fft::design_highpass_biquad(frequency, state_.rate, kSideChainQ));
    // Kept so that apply_controls can skip redesigns for moves of 1 Hz or less.
    state_.side_chain_frequency = frequency;
    ++designs_;
}

void GateModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    const float fs = state_.rate;
    const float threshold = detail::read_clamped(values, row, "threshold", -80.0f, -18.0f);
    const float hold = detail::read_clamped(values, row, "hold", 0.0f, 150.0f);
    const float release = detail::read_clamped(values, row, "release", 8.0f, 300.0f);
    const float range = detail::read_clamped(values, row, "range", 20.0f, 96.0f);
    const float hpf = detail::read_clamped(values, row, "hpf", 40.0f, 400.0f);

    const int mode = round_choice(control_value(values, row, "mode"));
    // Any choice other than 0 or 1 becomes HardChug, which keeps the table index valid.
    state_.mode = mode == 0 ? GateMode::Classic : mode == 1 ? GateMode::Tight : GateMode::HardChug;
    const ModeRow& m = kModes[static_cast<std::size_t>(state_.mode)];

    state_.open_threshold = dsp::db_to_gain(threshold);
    // With a threshold of -46 dB and 3.5 dB of hysteresis the gate closes below -49.5 dB.
    state_.close_threshold = dsp::db_to_gain(threshold - m.hysteresis_db);
    // A hold of 0 still gives one sample; 50 ms at 48000 Hz gives about 2400.
    state_.hold_samples = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(hold * 0.001f * fs));
    state_.attack_coef = dsp::decay_factor_seconds(m.attack_seconds, fs);
    // The shortest setting, 8 ms times 0.48, is 3.84 ms and is raised to 4 ms.
    state_.release_coef = dsp::decay_factor_seconds(std::max(release * 0.001f * m.release_scale, 0.004f), fs);
    state_.floor_gain = dsp::db_to_gain(-range);
    if (std::abs(hpf - state_.side_chain_frequency) > 1.0f) design_side_chain(hpf);
}

void GateModule::process_mono(std::span<float> buffer) {
    GateState& s = state_;
    const float a = envelope_attack_, r = envelope_release_;
    // The state and settings in locals: the compiler cannot keep members in registers while it
    // must assume the buffer's stores may change them.
    BiquadState side_chain = s.side_chain;
    const fft::BiquadCoefficientsF32 side_chain_coefficients = s.side_chain_coefficients;
    const float open_threshold = s.open_threshold, close_threshold = s.close_threshold, floor_gain = s.floor_gain;
    const float attack_coef = s.attack_coef, release_coef = s.release_coef;
    const std::uint64_t hold_samples = s.hold_samples;
    float envelope = s.envelope, gain = s.gain;
    bool open = s.open;
    std::uint64_t hold_left = s.hold_left;
    for (float& sample : buffer) {
        const float x = std::isfinite(sample) ? sample : 0.0f;
        const float level = std::abs(process_biquad_finite(side_chain, x, side_chain_coefficients));
        // Keeps part of the old distance to the level. With a factor of 0.9, an envelope of 0.2
        // and a level of 1 the result is 0.28.
        envelope = level + (envelope - level) * (envelope < level ? a : r);
        float target;
        if (envelope >= open_threshold) {
            open = true;
            hold_left = hold_samples;
            target = 1.0f;
        } else if (!open) {
            // A closed gate ignores the closing threshold; only reaching the opening one lets it
            // open.
            target = floor_gain;
        } else if (envelope >= close_threshold) {
            // Between the thresholds an open gate refills its hold, so the countdown runs only
            // while the envelope is below the closing threshold.
            hold_left = hold_samples;
            target = 1.0f;
        } else if (hold_left > 0) {
            --hold_left;
            target = 1.0f;
        } else {
            open = false;
            target = floor_gain;
        }
        // A rising gain uses the attack coefficient, a falling one the release.
        gain = target + (gain - target) * (target > gain ? attack_coef : release_coef);
        sample = x * gain;
    }
    s.side_chain = side_chain;
    s.open = open;
    s.hold_left = hold_left;
    s.envelope = envelope;
    s.gain = gain;
    // Shows the attenuation at the end of the block: a gain of 0.25 reads 0.75.
    s.meter = std::clamp(1.0f - gain, 0.0f, 1.0f);
}

void GateModule::reset() {
    state_.side_chain = {};
    state_.envelope = 0.0f;
    // Starts fully silent rather than at the floor gain, which matches the meter value of 1 below.
    state_.gain = 0.0f;
    state_.hold_left = 0;
    state_.open = false;
    state_.meter = 1.0f;
}

}  // namespace rack
