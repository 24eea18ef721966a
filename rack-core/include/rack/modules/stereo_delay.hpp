// Stereo delay (rack kind 13, stereo): two 2-second lines with feedback through a one-pole tone
// filter, in four characters ("Digital", "Tape" with wow and saturated feedback, "Ping-Pong",
// "Slapback"), tempo sync, a smoothed left/right offset, and the wet echoes finished by the
// effects library's wet tone stage (low cut, high cut, width).
//
// The delay time glides (45 ms) between settings, but a module that has not processed since it
// was created or reset starts at its target time: the first echo is where the control puts it.
#pragma once

#include <cstdint>
#include <vector>

#include "fx/spatial/wet_tone.hpp"
#include "rack/module.hpp"

namespace rack {

enum class DelayMode : std::int32_t { Digital = 0, Tape = 1, PingPong = 2, Slapback = 3 };

// Beats of the delay's sync divisions "1/4", "1/8", "1/8 D", "1/8 T", "1/16"; any other index
// gives one beat.
float delay_division_beats(int index);

class StereoDelayModule final : public RackModuleProcessor {
public:
    explicit StereoDelayModule(float sample_rate);

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override;
    void set_tempo(double bpm) override { tempo_ = static_cast<float>(bpm); }

    // The delay in ms the next block aims at, and the smoothed delay in samples.
    float target_delay_ms() const;
    float smoothed_delay() const { return delay_; }
    double smoothed_offset() const { return offset_; }
    std::size_t history_length() const { return left_.size(); }

private:
    std::vector<float> left_, right_;
    double samples_per_ms_ = 48.0;
    double offset_coefficient_ = 0.0;
    double offset_ = 0.0, offset_target_ = 0.0;
    bool started_ = false;
    fx::WetToneStage wet_;
    std::size_t write_ = 0;
    float fs_ = 48000.0f;
    float time_ms_ = 360.0f;
    float delay_ = 0.0f;  // samples, smoothed
    float feedback_ = 0.34f;
    float tone_ = 4400.0f;
    float mix_ = 0.24f;
    float division_ = 1.0f;
    std::int32_t mode_ = 1;
    float tempo_ = 120.0f;
    float filter_left_ = 0.0f, filter_right_ = 0.0f;
    float wow_phase_ = 0.0f;
    bool sync_ = false;
};

}  // namespace rack
