// Peak guard (rack kind 15, stereo): a sample-peak limiter with instant attack, a release set
// by the control and the style, and a punch that raises the input up to 14 % before limiting.
// Not the effects library's output-stage peak guard: this is the rack module of that name.
#pragma once

#include "rack/module.hpp"

namespace rack {

struct PeakGuardState {
    float rate = 48000.0f;
    float ceiling = 0.9440609f;  // linear, -0.5 dB
    float punch = 0.35f;
    float release = 0.0f;  // per-frame coefficient
    float gain = 1.0f;
    float meter = 0.0f;  // dB of reduction, 0..24
};

class PeakGuardModule final : public RackModuleProcessor {
public:
    explicit PeakGuardModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override { state_.gain = 1.0f; }
    float reduction_meter() const override { return state_.meter; }

    const PeakGuardState& state() const { return state_; }

private:
    PeakGuardState state_;
};

}  // namespace rack
