// Noise gate (rack kind 0, mono): a high-passed side chain feeds a fast-attack level follower;
// the gate opens above the threshold, stays open down to a hysteresis below it, holds, then
// closes to the range floor with the release of its response mode.
#pragma once

#include <cstdint>

#include "rack/filter_stage.hpp"
#include "rack/module.hpp"

namespace rack {

enum class GateMode : std::uint8_t { Classic = 0, Tight = 1, HardChug = 2 };

struct GateState {
    BiquadState side_chain;
    fft::BiquadCoefficientsF32 side_chain_coefficients;
    float side_chain_frequency = 0.0f;  // what the side-chain filter was designed for, Hz
    std::uint64_t hold_samples = 0;
    std::uint64_t hold_left = 0;
    float rate = 48000.0f;
    float open_threshold = 0.0f;
    float close_threshold = 0.0f;
    float attack_coef = 0.0f;
    float release_coef = 0.0f;
    float floor_gain = 0.0f;
    float envelope = 0.0f;
    float gain = 0.0f;
    float meter = 1.0f;
    GateMode mode = GateMode::Tight;
    bool open = false;
};

class GateModule final : public RackModuleProcessor {
public:
    explicit GateModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;
    float gate_meter() const override { return state_.meter; }

    const GateState& state() const { return state_; }
    std::uint64_t design_count() const { return designs_; }

private:
    void design_side_chain(float frequency);

    GateState state_;
    float envelope_attack_ = 0.0f;   // follower coefficients, fixed by the rate
    float envelope_release_ = 0.0f;
    std::uint64_t designs_ = 0;
};

}  // namespace rack
