#include "rack/modules/cabinet.hpp"

#include <algorithm>
#include <cmath>

#include "biquad_cascade.hpp"
#include "rack/cabinet_ir.hpp"

namespace rack {
namespace {

constexpr double kQ = 0.707;
constexpr double kResonanceHz = 104.0;
constexpr double kResonanceQ = 1.1;
constexpr double kAirHz = 4000.0;
constexpr std::uint64_t kPartition = 128;

fft::BiquadCoefficientsF32 air_shelf(float gain_db, double fs) {
    // Below 8.9 kHz of sample rate the shelf corner would sit above 0.45 fs: no shelf at all.
    if (0.45 * fs < kAirHz) return {};
    return fft::to_f32(fft::design_high_shelf_biquad(kAirHz, gain_db, fs, kQ));
}

fft::BiquadCoefficientsF32 resonance_peak(float resonance_db, double fs) {
    const double gain = std::clamp(0.55 * resonance_db, -6.0, 4.5);
    return fft::to_f32(fft::design_peaking_biquad(capped_frequency(kResonanceHz, fs), gain, fs, kResonanceQ));
}

std::uint32_t ir_rate(float fs) {
    const double r = std::round(static_cast<double>(fs));
    return r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
}

}  // namespace

CabinetModule::CabinetModule(float sample_rate, std::size_t max_block) : fs_(module_sample_rate(sample_rate)) {
    const std::uint32_t rate = ir_rate(fs_);
    builtin_.reserve(kBuiltinCabinetCount);
    for (std::uint8_t model = 0; model < kBuiltinCabinetCount; ++model)
        builtin_.push_back(fx::build_partitioned_convolver(synthesize_cabinet_ir(model, rate), kPartition));
    scratch_.assign(std::max<std::size_t>(max_block, 128), 0.0f);
    const double fs = fs_;
    coefficients_[LowCut] = fft::to_f32(fft::design_highpass_biquad(capped_frequency(72.0, fs), fs, kQ));
    coefficients_[HighCut] = fft::to_f32(fft::design_lowpass_biquad(capped_frequency(6600.0, fs), fs, kQ));
    coefficients_[Resonance] = fft::to_f32(fft::design_peaking_biquad(capped_frequency(kResonanceHz, fs), 1.0, fs, kResonanceQ));
    coefficients_[Air] = air_shelf(1.0f, fs);
    mix_coefficient_ = smoothing_coefficient(0.012f, fs_);
    level_coefficient_ = smoothing_coefficient(0.012f, fs_);
}

void CabinetModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    const double fs = fs_;
    const float mix = control_value(values, row, "mix");
    if (std::isfinite(mix)) mix_target_ = std::clamp(mix, 0.0f, 1.0f);
    const float level = control_value(values, row, "level");
    if (std::isfinite(level)) level_target_ = decibels_to_gain(std::clamp(level, -12.0f, 12.0f));
    model_ = std::clamp(round_choice(control_value(values, row, "model")), 0, kCustomCabinetModel);

    // A NaN never passes the tolerance tests, so it leaves the filter as it was.
    const float lc = std::clamp(control_value(values, row, "low_cut"), 40.0f, 220.0f);
    if (std::abs(lc - low_cut_) > 0.2f) {
        coefficients_[LowCut] = fft::to_f32(fft::design_highpass_biquad(capped_frequency(lc, fs), fs, kQ));
        low_cut_ = lc;
    }
    const float hc = std::clamp(control_value(values, row, "high_cut"), 3200.0f, 12000.0f);
    if (std::abs(hc - high_cut_) > 5.0f) {
        coefficients_[HighCut] = fft::to_f32(fft::design_lowpass_biquad(capped_frequency(hc, fs), fs, kQ));
        high_cut_ = hc;
    }
    const float r = std::clamp(control_value(values, row, "resonance"), -6.0f, 6.0f);
    if (std::abs(r - resonance_) > 0.02f) {
        coefficients_[Resonance] = resonance_peak(r, fs);
        resonance_ = r;
    }
    const float a = std::clamp(control_value(values, row, "air"), -6.0f, 6.0f);
    if (std::abs(a - air_) > 0.02f) {
        coefficients_[Air] = air_shelf(a, fs);
        air_ = a;
    }
}

void CabinetModule::process_mono(std::span<float> buffer) {
    fx::PartitionedConvolver& convolver =
        model_ == kCustomCabinetModel ? (custom_ ? *custom_ : builtin_.front())
                                      : builtin_[std::min<std::size_t>(static_cast<std::size_t>(model_), builtin_.size() - 1)];
    detail::BiquadCascade<4> filters(filters_.data(), coefficients_.data());
    // Smoothing states in locals: the compiler cannot keep them in registers while it must
    // assume the buffer's stores may change them.
    float mix = mix_, level = level_;
    const float mix_target = mix_target_, mix_coefficient = mix_coefficient_;
    const float level_target = level_target_, level_coefficient = level_coefficient_;
    for (std::size_t start = 0; start < buffer.size(); start += scratch_.size()) {
        const std::size_t n = std::min(scratch_.size(), buffer.size() - start);
        const std::span<float> chunk = buffer.subspan(start, n);
        // A non-finite sample would stay in the convolver's history (and its spectra) for the
        // length of the response; it enters both paths as silence instead.
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(chunk[i])) chunk[i] = 0.0f;
            scratch_[i] = chunk[i];
        }
        fx::process_convolver_block(convolver, std::span<float>(scratch_).first(n));
        // The four filters in series run as one cascade, side by side in vector lanes, with the
        // mix and level on the way out.
        const float* wet = scratch_.data();
        const auto finite_wet = [wet](std::size_t i) { return std::isfinite(wet[i]) ? wet[i] : 0.0f; };
        // Once a glide has landed (a step no longer moves it), every later step gives the same
        // value, so a settled mix and level cost nothing per sample.
        if (glide_settled(mix, mix_target, mix_coefficient) && glide_settled(level, level_target, level_coefficient)) {
            const float dry = 1.0f - mix;
            filters.run(n, finite_wet, [&](std::size_t i, float w) {
                chunk[i] = std::clamp((mix * w + dry * chunk[i]) * level, -1.8f, 1.8f);
            });
            continue;
        }
        filters.run(n, finite_wet, [&](std::size_t i, float w) {
            mix += (mix_target - mix) * mix_coefficient;
            level += (level_target - level) * level_coefficient;
            chunk[i] = std::clamp((mix * w + (1.0f - mix) * chunk[i]) * level, -1.8f, 1.8f);
        });
    }
    filters.store_to(filters_.data());
    mix_ = mix;
    level_ = level;
}

void CabinetModule::reset() {
    for (fx::PartitionedConvolver& c : builtin_) fx::reset_convolver(c);
    if (custom_) fx::reset_convolver(*custom_);
    filters_ = {};
    if (std::isfinite(mix_target_)) mix_ = mix_target_;
    if (std::isfinite(level_target_)) level_ = level_target_;
}

void CabinetModule::load_custom_ir(std::span<const float> samples) {
    if (samples.empty()) return;
    std::vector<float> clean(samples.begin(), samples.end());
    for (float& s : clean)
        if (!std::isfinite(s)) s = 0.0f;
    custom_ = std::make_unique<fx::PartitionedConvolver>(fx::build_partitioned_convolver(clean, kPartition));
}

CustomIr CabinetModule::swap_custom_ir(CustomIr ir) {
    custom_.swap(ir);
    return ir;
}

}  // namespace rack
