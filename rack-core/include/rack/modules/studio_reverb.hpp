// Studio reverb (rack kind 14, stereo): the effects library's plate reverb in four spaces
// ("Room", "Plate", "Hall", "Shimmer"), with freeze (input muted, damping off, the tank at
// 0.999) and, for "Shimmer", the previous frame's wet signal fed back an octave up.
#pragma once

#include "fx/reverb/dattorro.hpp"
#include "fx/stretch/pitch_shifter.hpp"
#include "rack/module.hpp"

namespace rack {

class StudioReverbModule final : public RackModuleProcessor {
public:
    explicit StudioReverbModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override;

    const fx::PlateReverb& engine() const { return engine_; }
    float width_factor() const { return width_; }
    bool frozen() const { return freeze_; }
    bool shimmer() const { return shimmer_; }

private:
    static constexpr std::size_t kChunkFrames = 64;
    template <bool kGliding>
    void run_frames(std::span<float> left, std::span<float> right);
    template <bool kGliding>
    void mix_chunk(std::span<float> left, std::span<float> right, bool shimmer);

    fx::PitchShifter shimmer_shifter_;
    fx::PlateReverb engine_;
    float width_ = 1.0f;
    float mix_ = 0.16f, mix_target_ = 0.16f, mix_coefficient_ = 1.0f;
    float previous_wet_ = 0.0f;
    bool freeze_ = false;
    bool shimmer_ = false;
};

}  // namespace rack
