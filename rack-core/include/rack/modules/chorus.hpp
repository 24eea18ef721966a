// Dimension chorus (rack kind 10, stereo): a "Classic" engine of two chorus voice banks, one per
// channel, and the effects library's "Studio" stereo chorus, cross-faded over 12 ms when the
// engine control changes (at once before the first block). Sync runs the classic banks at one
// cycle per four beats and the studio engine at the chosen division.
#pragma once

#include <array>

#include "fx/modulation/chorus_voices.hpp"
#include "fx/spatial/stereo_chorus.hpp"
#include "rack/module.hpp"

namespace rack {

// Beats of the chorus's sync divisions "1/4", "1/2", "1 Bar", "2 Bars" (index clamped to 0..3).
float chorus_division_beats(int index);

class ChorusModule final : public RackModuleProcessor {
public:
    static constexpr std::size_t kMaxChunk = 1024;

    explicit ChorusModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override;
    void set_tempo(double bpm) override;

    const fx::ChorusVoiceBank& classic_left() const { return classic_left_; }
    const fx::ChorusVoiceBank& classic_right() const { return classic_right_; }
    const fx::RackStereoChorus& studio() const { return studio_; }

private:
    void update_classic();

    fx::ChorusVoiceBank classic_left_, classic_right_;
    fx::RackStereoChorus studio_;
    float rate_ = 0.65f;
    float depth_ = 0.42f;
    float spread_ = 0.78f;
    float mix_ = 0.3f;
    float tempo_ = 120.0f;
    bool sync_ = false;
    std::array<float, kMaxChunk> dry_left_{}, dry_right_{};
};

}  // namespace rack
