#include "rack/modules/exciter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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

// Input samples per processing chunk: the oversampler and the curve each run over a whole chunk.
constexpr std::size_t kChunk = 64;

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
    const detail::F4 output_scale = detail::splat(kVoices[voice].output_scale);
    const detail::CubicPieces& tanh = detail::tanh_pieces();
    // States in locals: the compiler cannot keep them in registers while it must assume the
    // buffer's stores may change them.
    BiquadState high_pass = s.high_pass, low_pass = s.low_pass;
    float amount = s.amount, mix = s.mix;
    std::array<float, kChunk> low, drive;
    std::array<float, 4 * kChunk> over;
    for (std::size_t start = 0; start < buffer.size(); start += kChunk) {
        const std::span<float> chunk = buffer.subspan(start, std::min(kChunk, buffer.size() - start));
        const std::size_t n = chunk.size();
        for (std::size_t i = 0; i < n; ++i) {
            const float x = std::isfinite(chunk[i]) ? chunk[i] : 0.0f;
            amount += (s.amount_target - amount) * s.amount_coefficient;
            drive[i] = 1.0f + 6.0f * amount;
            low[i] = process_biquad_sample(high_pass, x, s.high_pass_coefficients);
        }
        upsample_four(s.oversampler, std::span(low).first(n), over);
        for (std::size_t i = 0; i < n; ++i) {
            detail::F4 v;
            std::memcpy(&v, &over[4 * i], sizeof v);
            v *= detail::splat(drive[i]);
            v = detail::tanh4(voice == 2 ? v + detail::splat(0.25f) * v * v : v, tanh) * output_scale;
            std::memcpy(&over[4 * i], &v, sizeof v);
        }
        downsample_four(s.oversampler, std::span(over).first(4 * n), low);
        for (std::size_t i = 0; i < n; ++i) {
            const float x = std::isfinite(chunk[i]) ? chunk[i] : 0.0f;
            mix += (s.mix_target - mix) * s.mix_coefficient;
            const float y = process_biquad_sample(low_pass, low[i], s.low_pass_coefficients);
            chunk[i] = std::clamp(x + mix * y * 0.65f, -1.8f, 1.8f);
        }
    }
    s.high_pass = high_pass;
    s.low_pass = low_pass;
    s.amount = amount;
    s.mix = mix;
}

void ExciterModule::reset() {
    state_.oversampler = {};
    state_.high_pass = state_.low_pass = {};
    state_.amount = state_.amount_target;
    state_.mix = state_.mix_target;
}

}  // namespace rack
