// Console boost (rack kind 3, mono): a clean gain push with a tight bass cut and a 750 Hz mid
// lift, the gain smoothed over 10 ms and limited softly above +-2.
#pragma once

#include <cstdint>

#include "rack/filter_stage.hpp"
#include "rack/module.hpp"

namespace rack {

struct BoostState {
    BiquadState high_pass, peak;
    float designed_tight = 110.0f;
    float designed_mid_push = 2.0f;
    float rate = 48000.0f;
    float gain = 1.0f, target_gain = 1.0f, gain_coefficient = 1.0f;
    fft::BiquadCoefficientsF32 high_pass_coefficients, peak_coefficients;
};

// Above +-2 the level folds softly: 2 + 0.4 tanh(|y| - 2), keeping the sign.
float boost_soft_limit(float y);

class BoostModule final : public RackModuleProcessor {
public:
    explicit BoostModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;

    const BoostState& state() const { return state_; }
    std::uint64_t design_count() const { return designs_; }

private:
    void design_high_pass(float frequency);
    void design_peak(float gain_db);

    BoostState state_;
    std::uint64_t designs_ = 0;
};

}  // namespace rack
