// Air exciter (rack kind 9, mono): the band above a voice-dependent high-pass is driven through a
// soft shaper at four times the rate, low-passed and added back in parallel with the dry signal.
#pragma once

#include <cstdint>

#include "rack/filter_stage.hpp"
#include "rack/module.hpp"

namespace rack {

struct ExciterState {
    HalfbandOversampler oversampler;
    BiquadState high_pass, low_pass;
    fft::BiquadCoefficientsF32 high_pass_coefficients, low_pass_coefficients;
    float rate = 48000.0f;
    float amount = 0.3f, amount_target = 0.3f, amount_coefficient = 1.0f;
    float mix = 0.3f, mix_target = 0.3f, mix_coefficient = 1.0f;
    int voice = 0;  // 0 Silk, 1 Bright, 2 Tube
    float high_pass_hz = 0.0f;  // the frequency the high-pass was last designed for
};

class ExciterModule final : public RackModuleProcessor {
public:
    explicit ExciterModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;

    const ExciterState& state() const { return state_; }
    std::uint64_t design_count() const { return designs_; }

private:
    void design_high_pass(float frequency);

    ExciterState state_;
    std::uint64_t designs_ = 0;
};

}  // namespace rack
