// Rotary speaker: a crossover splits each channel into a drum and a horn band, each delayed by
// its rotor's changing distance to the microphone (Doppler), shaped by the rotor's directivity
// and by distance, then low-passed by the cabinet. Each bank holds four rings of
// 7.49271137026239 ms: 2.57 m (the farthest microphone plus the larger rotor radius) at 343 m/s.
// The engine keeps two such banks (band signals, rotor angle tables), so its heap is twice the plan.
//
//   auto plan = fx::plan_rotary_storage(48000.0f);
//   auto rotary = fx::new_rotary_speaker(48000.0f, *plan, values);   // 18 values, descriptor order
//   auto [l, r] = fx::process_rotary_frame(rotary, l_in, r_in);
#pragma once

#include <array>
#include <expected>
#include <span>
#include <utility>

#include "fx/history/buffer.hpp"
#include "fx/move_only.hpp"
#include "fx/multiband/crossover.hpp"
#include "fx/parameter_block.hpp"
#include "fx/storage.hpp"

namespace fx {

inline constexpr std::size_t kRotaryParameters = 18;

// One bank of four rings at the sample rate held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::expected<HistoryPlan, StorageError> plan_rotary_storage(float sample_rate);

struct Rotor {
    double phase = 0.0;
    double speed = 0.0;  // Hz
    double target_speed = 0.0;
    double accel_coeff = 1.0;
    double decel_coeff = 1.0;
    // A changed time marks its coefficient stale; it is derived when a speed change first uses
    // it, so a gliding time costs nothing while the rotor holds its speed or moves the other way.
    double accel_ms = 0.0;
    double decel_ms = 0.0;
    bool accel_stale = false;
    bool decel_stale = false;
    double radius = 0.0;             // m
    double directivity_floor = 0.0;  // gain facing away
    double direction = 0.0;          // +-2 pi
    double phase_offset = 0.0;       // turns
};

struct RotaryChannel {
    LinkwitzRileyCrossover crossover;
    float cabinet_state = 0.0f;
};

struct RotarySpeaker {
    std::array<HistoryBuffer, 4> bands;   // left low, left high, right low, right high
    std::array<HistoryBuffer, 4> angles;  // drum cos, drum sin, horn cos, horn sin
    std::array<Rotor, 2> rotors;          // drum, horn
    std::array<RotaryChannel, 2> channels;
    std::array<std::array<double, 2>, 2> mics{};  // (x, y) per channel
    float cabinet_coeff = 1.0f;
    float wet_gain = 1.0f;
    ParameterBlock<kRotaryParameters> values{};
    float sample_rate = 48000.0f;
    [[no_unique_address]] MoveOnly move_only;
};

// `plan` is plan_rotary_storage's bank at this sample rate; a plan with rings shorter than the
// rate needs is a broken invariant, as is a block of the wrong length.
RotarySpeaker new_rotary_speaker(float sample_rate, const HistoryPlan& plan, std::span<const double> values);
void configure_rotary_speaker(RotarySpeaker& node, const ParameterBlock<kRotaryParameters>& values);
void reset_rotary_speaker(RotarySpeaker& node);
std::pair<float, float> process_rotary_frame(RotarySpeaker& node, float left, float right);

}  // namespace fx
