// Overdrive (rack kind 4, mono): four stompbox circuits (TS808 Tight, Precision, Klon Gold, Muff
// Fuzz), each a tight high-pass and a mid peak before a clipping curve run at four times the
// rate, then a tone low-pass, level and dry blend.
#pragma once

#include <cstdint>

#include "rack/filter_stage.hpp"
#include "rack/module.hpp"

namespace rack {

struct OverdriveState {
    HalfbandOversampler oversampler;
    BiquadState tight, mid, tone;
    fft::BiquadCoefficientsF32 tight_coefficients, mid_coefficients, tone_coefficients;
    float rate = 48000.0f;
    float drive_gain = 1.0f;
    float level_gain = 1.0f;
    float blend = 1.0f;
    std::uint8_t circuit = 0;  // 0 TS808 Tight, 1 Precision, 2 Klon Gold, 3 Muff Fuzz
    bool asymmetric = true;
    // The control values the filters were last designed for; NaN forces the next design.
    float designed_tone, designed_tight, designed_circuit;
    // Design frequencies, kept for inspection.
    double tight_hz = 0.0, mid_hz = 0.0, tone_hz = 0.0;
};

class OverdriveModule final : public RackModuleProcessor {
public:
    explicit OverdriveModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;

    const OverdriveState& state() const { return state_; }
    std::uint64_t design_count() const { return designs_; }

private:
    void design_filters(float tone, float tight);

    OverdriveState state_;
    std::uint64_t designs_ = 0;
};

// The clipping curve of a circuit for one oversampled value x at drive gain g.
float overdrive_curve(std::uint8_t circuit, bool asymmetric, float g, float x);

}  // namespace rack
