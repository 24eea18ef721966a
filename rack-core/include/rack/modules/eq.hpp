// 8-band EQ (rack kind 7, mono): a high-pass, then a low shelf, six peaks and a high shelf at
// 80 Hz .. 10 kHz, with three voicings (Modern, Vintage, Mesa V) offsetting the band gains.
#pragma once

#include <array>
#include <cstdint>

#include "rack/filter_stage.hpp"
#include "rack/module.hpp"

namespace rack {

inline constexpr std::size_t kEqBandCount = 8;
inline constexpr std::array<double, kEqBandCount> kEqBandCentres{80, 160, 320, 640, 1200, 2500, 5000, 10000};

struct EqState {
    std::array<BiquadState, kEqBandCount> bands{};
    std::array<fft::BiquadCoefficientsF32, kEqBandCount> band_coefficients{};
    BiquadState high_pass;
    std::array<float, 10> cached{};  // eight band gains, high-pass Hz, voicing; NaN at creation
    float rate = 48000.0f;
    fft::BiquadCoefficientsF32 high_pass_coefficients;
    std::array<double, kEqBandCount> band_db{};  // designed band gains, kept for inspection
};

class EqModule final : public RackModuleProcessor {
public:
    explicit EqModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;

    const EqState& state() const { return state_; }
    std::uint64_t design_count() const { return designs_; }

private:
    EqState state_;
    std::uint64_t designs_ = 0;
};

}  // namespace rack
