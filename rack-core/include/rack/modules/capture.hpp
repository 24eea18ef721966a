// Pedal capture (rack kind 6, mono): a four-times oversampled drive with three circuit curves
// (tape warmth, tube grit, treble booster), a circuit high-pass before and a tone shelf after.
#pragma once

#include <cstdint>

#include "rack/filter_stage.hpp"
#include "rack/module.hpp"

namespace rack {

enum class CaptureCircuit : std::uint8_t { TapeWarmth = 0, TubeGrit = 1, TrebleBoost = 2 };

struct CaptureState {
    HalfbandOversampler oversampler;
    BiquadState high_pass, shelf;
    float designed_tone, designed_circuit;  // NaN at creation
    float rate = 48000.0f;
    float drive_gain = 3.0f;
    float level_gain = 1.0f;
    float mix = 0.85f;
    fft::BiquadCoefficientsF32 high_pass_coefficients, shelf_coefficients;
    float tape = 0.0f;  // the tape curve's feedback of the previous oversampled value
    CaptureCircuit circuit = CaptureCircuit::TapeWarmth;
    double high_pass_hz = 0.0, shelf_hz = 0.0, shelf_db = 0.0;  // kept for inspection
};

// One circuit's curve over the four oversampled values (already times the drive gain), before
// the output factor; the tape curve reads and updates its feedback state.
std::array<double, 4> capture_curve(CaptureCircuit circuit, std::array<double, 4> s, float& tape);

class CaptureModule final : public RackModuleProcessor {
public:
    explicit CaptureModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;

    const CaptureState& state() const { return state_; }
    std::uint64_t design_count() const { return designs_; }

private:
    void design(double high_pass_hz, double shelf_hz, double shelf_db);
    void process_tape(std::span<float> buffer);

    CaptureState state_;
    std::uint64_t designs_ = 0;
};

}  // namespace rack
