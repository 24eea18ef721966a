// Tube amp head (rack kind 5, mono): input filters, one to four nonlinear preamp stages at four
// times the rate, a DC blocker, tone stack, a power stage with supply sag, depth and presence,
// and the master level. Eight amp models share the path and differ only in a row of constants.
#pragma once

#include <array>
#include <cstdint>

#include "rack/filter_stage.hpp"
#include "rack/module.hpp"

namespace rack {

inline constexpr std::uint8_t kAmpModelCount = 8;

struct AmpModel {
    float input_cut, voice_freq, voice_gain;
    float stage2_low_cut, stage2_high_cut, stage3_low_cut, stage3_high_cut;
    float drive_base, drive_range, stage_gain, stage3_bias;
    float mid_freq, mid_gain, low_freq, low_gain;
    float power_drive, output_trim;
    std::uint8_t stages;
};

const std::array<AmpModel, kAmpModelCount>& amp_models();

// The tube transfer curve: soft and saturating towards 1.0 on the positive side, towards -1.08
// on the negative side.
float tube_curve(float v);

// The ten filters in processing order.
enum class AmpFilter : std::uint8_t {
    InputHighPass, VoicePeak, BrightShelf, PostPeakB, PostPeakA, BassShelf, MidPeak, TrebleShelf, DepthPeak,
    PresenceShelf,
};
inline constexpr std::size_t kAmpFilterCount = 10;

struct AmpHeadState {
    HalfbandOversampler oversampler;
    std::array<BiquadState, kAmpFilterCount> filters{};
    // gain, bass, mid, treble, presence, depth, master, tight, bright, model as received; NaN at
    // creation so that the first controls design every filter.
    std::array<float, 10> cached{};
    float rate = 48000.0f;
    float oversampled_rate = 192000.0f;
    float gain = 6.8f;
    float master_gain = 1.0f;
    std::array<fft::BiquadCoefficientsF32, kAmpFilterCount> coefficients{};
    std::array<float, 6> one_pole{};  // stages 2 to 4: high-pass then low-pass state each
    float envelope = 0.0f;            // stage 1's level follower
    float dc = 0.0f;                  // DC blocker state
    float sag = 0.0f;
    float meter = 0.0f;
    std::uint8_t model = 3;
    bool tight = true;
    bool bright = false;
    // Design frequencies of the ten filters, kept for inspection.
    std::array<double, kAmpFilterCount> design_hz{};
    std::array<double, kAmpFilterCount> design_db{};
};

class AmpHeadModule final : public RackModuleProcessor {
public:
    explicit AmpHeadModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;
    float drive_meter() const override { return state_.meter; }

    const AmpHeadState& state() const { return state_; }
    std::uint64_t design_count() const { return designs_; }

private:
    void design_filters(float bass, float mid, float treble, float presence, float depth);

    AmpHeadState state_;
    std::uint64_t designs_ = 0;
};

}  // namespace rack
