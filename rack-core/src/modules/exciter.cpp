/*
 * Adds generated high harmonics to a mono signal. The input is high-passed, driven through an
 * oversampled tanh shaper, low-passed and added to the dry sample. The voice and tone controls
 * place the high-pass, while amount and mix are targets that processing glides toward. A separate
 * loop without the glide steps is used once both have settled.
 */
#include "rack/modules/exciter.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/smoothing.hpp"
#include "fast_math.hpp"
#include "oversampled_run.hpp"
#include "read_control.hpp"

namespace rack {
namespace {

// Tone moves the high-pass from the low to the high frequency: the first voice at tone 0.5 gives
// 4500 Hz.
struct VoiceRow {
    float high_pass_lo, high_pass_hi;
    float amount_scale;
    float output_scale;
};

constexpr std::array<VoiceRow, 3> kVoices{{{3000, 6000, 0.85f, 0.5f}, {3800, 7400, 1.0f, 0.5f}, {2200, 4600, 0.95f, 0.55f}}};

constexpr double kQ = 0.707;

}  // namespace

ExciterModule::ExciterModule(float sample_rate) {
    detail::tanh_pieces();  // built on first use: here, never in the audio path
    ExciterState& s = state_;
    s.rate = module_sample_rate(sample_rate);
    const float fs = s.rate;
    // Keeps the designs below half the sample rate. At 8000 Hz the cap is 3600, so the low-pass
    // drops from 11500 to 3600 and the high-pass from 3800 to 3360.
    const float cap = std::max(0.45f * fs, 20.0f);
    design_high_pass(std::min(0.42f * fs, std::min(cap, 3800.0f)));
    s.low_pass_coefficients = fft::to_f32(fft::design_lowpass_biquad(std::min(cap, 11500.0f), fs, kQ));
    ++designs_;
    s.amount_coefficient = s.mix_coefficient = dsp::smoothing_coefficient_seconds(0.012f, fs);
}

void ExciterModule::design_high_pass(float frequency) {
    state_.high_pass_coefficients = fft::to_f32(fft::design_highpass_biquad(frequency, state_.rate, kQ));
    // Recorded so that apply_controls can measure the next move from the frequency in use.
    state_.high_pass_hz = frequency;
    ++designs_;
}

void ExciterModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    ExciterState& s = state_;
    const float amount = detail::read_clamped(values, row, "amount", 0.0f, 1.0f);
    const float tone = detail::read_clamped(values, row, "tone", 0.0f, 1.0f);
    const float mix = detail::read_clamped(values, row, "mix", 0.0f, 1.0f);
    s.voice = round_choice(control_value(values, row, "voice"));
    // The rack state keeps the voice at 0..2; anything else plays as the nearest voice.
    const VoiceRow& v = kVoices[static_cast<std::size_t>(std::clamp(s.voice, 0, 2))];
    const float fs = s.rate;
    const float cap = std::max(0.45f * fs, 20.0f);
    const float frequency =
        std::min(0.42f * fs, std::min(cap, std::max(10.0f, v.high_pass_lo + tone * (v.high_pass_hi - v.high_pass_lo))));
    // Moves of 15 Hz or less keep the present filter. They add up, since the distance is taken
    // from the last design.
    if (std::abs(frequency - s.high_pass_hz) > 15.0f) design_high_pass(frequency);
    const float amount_target = std::clamp(amount * v.amount_scale, 0.0f, 1.0f);
    // A non-finite value leaves the previous target in place; once in the glide it would never
    // leave.
    if (std::isfinite(amount_target)) s.amount_target = amount_target;
    if (std::isfinite(mix)) s.mix_target = mix;
}

void ExciterModule::process_mono(std::span<float> buffer) {
    ExciterState& s = state_;
    const std::size_t voice = static_cast<std::size_t>(std::clamp(s.voice, 0, 2));
    const detail::F4 output_scale = detail::splat(kVoices[voice].output_scale);
    const detail::CubicPieces& tanh = detail::tanh_pieces();
    // States in locals: the compiler cannot keep them in registers while it must assume the
    // buffer's stores may change them.
    BiquadState high_pass = s.high_pass, low_pass = s.low_pass;
    const fft::BiquadCoefficientsF32 high_pass_coefficients = s.high_pass_coefficients,
                                     low_pass_coefficients = s.low_pass_coefficients;
    float amount = s.amount, mix = s.mix;
    const float amount_target = s.amount_target, amount_coefficient = s.amount_coefficient;
    const float mix_target = s.mix_target, mix_coefficient = s.mix_coefficient;
    // Once a glide has landed (a step no longer moves it), every later step leaves it where it
    // is: a settled amount and mix cost nothing per sample.
    const auto run = [&]<bool kGliding>() {
        // Holds one drive value per input sample: the first callback steps the glide and stores
        // it, and the shaper callback reads it back by the same index.
        std::array<float, detail::kChunk> drive;
        // An amount of 0.5 gives a drive of 4. The settled loop uses this one value for the whole
        // buffer.
        const detail::F4 held_drive = detail::splat(1.0f + 6.0f * amount);
        detail::run_oversampled(
            buffer, s.oversampler,
            [&](float x, std::size_t i) {
                if constexpr (kGliding) {
                    amount = dsp::one_pole_step(amount, amount_target, amount_coefficient);
                    drive[i] = 1.0f + 6.0f * amount;
                }
                return process_biquad_finite(high_pass, x, high_pass_coefficients);
            },
            [&](detail::F4 v, std::size_t i) {
                if constexpr (kGliding) {
                    v *= detail::splat(drive[i]);
                } else {
                    v *= held_drive;
                }
                // Voice 2 adds a squared term that makes the curve uneven: 1 becomes 1.25 and -1
                // becomes -0.75 before the tanh.
                return detail::tanh4(voice == 2 ? v + detail::splat(0.25f) * v * v : v, tanh) * output_scale;
            },
            [&](float x, float d) {
                if constexpr (kGliding) mix = dsp::one_pole_step(mix, mix_target, mix_coefficient);
                const float y = process_biquad_sample(low_pass, d, low_pass_coefficients);
                // The dry signal stays at full level and the effect is added on top: x 0.5, y 0.4
                // and mix 1 give 0.76.
                return std::clamp(x + mix * y * 0.65f, -1.8f, 1.8f);
            });
    };
    // Both glides must have settled, because the fast loop steps neither of them.
    if (glide_settled(amount, amount_target, amount_coefficient) && glide_settled(mix, mix_target, mix_coefficient)) {
        run.template operator()<false>();
    } else {
        run.template operator()<true>();
    }
    // The loop worked on copies, so the filters and glides must be stored for the next block.
    s.high_pass = high_pass;
    s.low_pass = low_pass;
    s.amount = amount;
    s.mix = mix;
}

void ExciterModule::reset() {
    state_.oversampler = {};
    state_.high_pass = state_.low_pass = {};
    // Both glides jump to their targets, so the next block can start settled.
    state_.amount = state_.amount_target;
    state_.mix = state_.mix_target;
}

}  // namespace rack
