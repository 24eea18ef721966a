// Drop pitch (rack kind 2, mono): the guitar shifted by the effects library's pitch shifter for
// drop tuning ("Drop Tune"), a sub octave ("Sub Oct", always -12 semitones plus the detune) or a
// harmony ("Harmony", mixed at 55 % of the mix, at most 0.7).
#pragma once

#include <cstdint>

#include "fx/stretch/pitch_shifter.hpp"
#include "rack/module.hpp"

namespace rack {

class DropPitchModule final : public RackModuleProcessor {
public:
    explicit DropPitchModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;

    const fx::PitchShifter& shifter() const { return shifter_; }
    float mix_target() const { return mix_target_; }
    std::int32_t mode() const { return mode_; }

private:
    fx::PitchShifter shifter_;
    float mix_ = 1.0f, mix_target_ = 1.0f, mix_coefficient_ = 1.0f;
    std::int32_t mode_ = 0;  // 0 Drop Tune, 1 Sub Oct, 2 Harmony
};

}  // namespace rack
