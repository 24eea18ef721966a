// The graph's echo: a stereo feedback delay with delay glide, a low-passed feedback path,
// ping-pong, a left/right offset and a wet tone stage. Histories are sized once from the node's
// capacity; a delay never reads outside them (at least 1, at most length - 2 samples).
//
//   auto echo = fx::new_echo(history_frames, 48000.0f, values);   // the node's first six values
//   fx::configure_echo(echo, 250.0, 0.4, 0.3, 4500.0, 80.0, false);
//   fx::render_echo(echo, left, right);                            // in place
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fx/spatial/wet_tone.hpp"

namespace fx {

struct EchoHistory {
    std::vector<float> samples;
    std::uint64_t nonzero = 0;
};

struct EchoState {
    std::uint64_t write_position = 0;
    double sample_rate = 48000.0;
    double current_delay = 1.0;  // samples
    double target_delay = 1.0;
    double delay_glide = 1.0;
    double feedback = 0.35;
    double target_feedback = 0.35;
    double feedback_glide = 1.0;  // 15 ms
    double dry_wet = 0.25;
    double target_dry_wet = 0.25;
    double dry_wet_glide = 1.0;  // 15 ms
    double lowpass_factor = 1.0;
    double lowpass_left = 0.0;
    double lowpass_right = 0.0;
    EchoHistory left;
    EchoHistory right;
    double samples_per_ms = 48.0;
    double offset_glide = 1.0;
    double offset = 0.0;  // samples; positive delays the right side
    double target_offset = 0.0;
    bool offset_started = false;
    WetToneStage wet;
    bool ping_pong = false;
    bool started = false;
};

// `values`: delay ms, feedback, dry/wet, feedback low-pass Hz, delay time constant ms, ping-pong
// (>= 0.5 on); fewer than six, or fewer than 12 history frames, is a broken invariant.
EchoState new_echo(std::uint64_t history_frames, float sample_rate, std::span<const double> values);
void configure_echo(EchoState& echo, double delay_ms, double feedback, double dry_wet, double lowpass_hz,
                    double time_constant_ms, bool ping_pong);
void render_echo(EchoState& echo, std::span<float> left, std::span<float> right);
// Histories, filters and glides back to silence at their targets; settings stay.
void clear_echo(EchoState& echo);

}  // namespace fx
