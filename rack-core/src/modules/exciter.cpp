#include "rack/modules/exciter.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "fast_math.hpp"
#include "read_control.hpp"

namespace rack {
namespace {

struct VoiceRow {
    float high_pass_lo, high_pass_hi;
    float amount_scale;
    float output_scale;
};

constexpr std::array<VoiceRow, 3> kVoices{{{3000, 6000, 0.85f, 0.5f}, {3800, 7400, 1.0f, 0.5f}, {2200, 4600, 0.95f, 0.55f}}};

constexpr double kQ = 0.707;

}  // namespace

ExciterModule::ExciterModule(float sample_rate) {
    ExciterState& s = state_;
    s.rate = module_sample_rate(sample_rate);
    const float fs = s.rate;
    const float cap = std::max(0.45f * fs, 20.0f);
    design_high_pass(std::min(0.42f * fs, std::min(cap, 3800.0f)));
    s.low_pass_coefficients = fft::to_f32(fft::design_lowpass_biquad(std::min(cap, 11500.0f), fs, kQ));
    ++designs_;
    s.amount_coefficient = s.mix_coefficient = smoothing_coefficient(0.012f, fs);
}

void ExciterModule::design_high_pass(float frequency) {
    state_.high_pass_coefficients = fft::to_f32(fft::design_highpass_biquad(frequency, state_.rate, kQ));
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
    if (std::abs(frequency - s.high_pass_hz) > 15.0f) design_high_pass(frequency);
    const float amount_target = std::clamp(amount * v.amount_scale, 0.0f, 1.0f);
    if (std::isfinite(amount_target)) s.amount_target = amount_target;
    if (std::isfinite(mix)) s.mix_target = mix;
}

void ExciterModule::process_mono(std::span<float> buffer) {
    ExciterState& s = state_;
    const std::size_t voice = static_cast<std::size_t>(std::clamp(s.voice, 0, 2));
    const float output_scale = kVoices[voice].output_scale;
    for (float& sample : buffer) {
        const float x = std::isfinite(sample) ? sample : 0.0f;
        s.amount += (s.amount_target - s.amount) * s.amount_coefficient;
        s.mix += (s.mix_target - s.mix) * s.mix_coefficient;
        const float h = process_biquad_sample(s.high_pass, x, s.high_pass_coefficients);
        const std::array<double, 4> up = upsample_four(s.oversampler, h);
        const detail::F4 drive = detail::splat(1.0f + 6.0f * s.amount);
        const detail::F4 v = detail::F4{static_cast<float>(up[0]), static_cast<float>(up[1]), static_cast<float>(up[2]),
                                        static_cast<float>(up[3])} *
                             drive;
        const detail::F4 shaped =
            detail::tanh4(voice == 2 ? v + detail::splat(0.25f) * v * v : v) * detail::splat(output_scale);
        const float u = static_cast<float>(downsample_four(s.oversampler, {shaped[0], shaped[1], shaped[2], shaped[3]}));
        const float y = process_biquad_sample(s.low_pass, u, s.low_pass_coefficients);
        sample = std::clamp(x + s.mix * y * 0.65f, -1.8f, 1.8f);
    }
}

void ExciterModule::reset() {
    state_.oversampler = {};
    state_.high_pass = state_.low_pass = {};
    state_.amount = state_.amount_target;
    state_.mix = state_.mix_target;
}

}  // namespace rack
