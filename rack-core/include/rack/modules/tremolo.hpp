// Amp tremolo (rack kind 12, stereo): a gain wave (optical, sine or chop) at 0.2 to 16 Hz; with
// pan on, the right channel gets the opposite half of the wave.
#pragma once

#include <cstdint>

#include "rack/module.hpp"

namespace rack {

struct TremoloState {
    float rate = 48000.0f;  // sample rate
    float speed = 4.2f;     // Hz
    float depth = 0.55f;
    std::int32_t shape = 0;  // 0 Opto, 2 Chop, anything else Sine
    float phase = 0.0f;      // radians, 0..2 pi
    bool pan = false;
};

// The wave at phase phi: 0 at phi = 0, 1 at phi = pi, shaped by `shape`.
float tremolo_wave(std::int32_t shape, float phase);

class TremoloModule final : public RackModuleProcessor {
public:
    explicit TremoloModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override { state_.phase = 0.0f; }

    const TremoloState& state() const { return state_; }

private:
    TremoloState state_;
};

}  // namespace rack
