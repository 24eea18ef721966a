// Compressor (rack kind 1, mono or stereo): maps the module's 18 controls onto the effects
// library's compressor engine, with three circuit voicings (Opto, VCA, FET) scaling knee, attack
// and release, and a parallel blend of dry and compressed signal.
#pragma once

#include "fx/dynamics/compressor.hpp"
#include "rack/module.hpp"

namespace rack {

enum class CompressorCircuit : std::uint8_t { Opto = 0, Vca = 1, Fet = 2 };

class CompressorModule final : public RackModuleProcessor {
public:
    explicit CompressorModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Either; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_mono(std::span<float> buffer) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override;
    float reduction_meter() const override { return -engine_.reduction_db + 0.0f; }

    const fx::Compressor& engine() const { return engine_; }
    float blend() const { return blend_; }
    CompressorCircuit circuit() const { return circuit_; }

private:
    std::pair<float, float> process_frame(float left, float right);

    fx::Compressor engine_;
    float blend_ = 0.75f;  // share of the compressed signal
    CompressorCircuit circuit_ = CompressorCircuit::Opto;
};

}  // namespace rack
