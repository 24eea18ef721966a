// Stereo phaser: per channel a chain of twelve first-order all-pass stages in normalised lattice
// form with damped regeneration; the "Stages" choice crossfades between the taps after 4, 6, 8
// and 12 stages. The stage frequencies follow an LFO (sine/triangle, optionally tempo-synced),
// an input envelope and a stereo phase offset; they are computed every sample_rate / 4000
// frames and ramp linearly in between.
//
//   auto phaser = fx::new_stereo_phaser(48000.0f, values);   // 16 values, descriptor order
//   auto [l, r] = fx::process_stereo_phaser_frame(phaser, l_in, r_in, tempo_bpm);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "fx/parameter_block.hpp"

namespace fx {

inline constexpr std::size_t kStereoPhaserParameters = 16;
inline constexpr std::size_t kPhaserStages = 12;

struct PhaserStage {
    double state = 0.0;
    double coefficient = 0.0;
    double increment = 0.0;
};

struct PhaserChannel {
    std::array<PhaserStage, kPhaserStages> stages{};
    double feedback = 0.0;
    std::array<float, 2> bass{};
};

struct StereoPhaser {
    std::array<PhaserChannel, 2> channels{};
    double lfo_phase = 0.0;
    double envelope = 0.0;
    double env_attack = 0.0;
    double env_release = 0.0;
    std::array<double, 4> weights{};  // taps after 4, 6, 8 and 12 stages
    double weight_coeff = 0.0;
    std::uint64_t stage_choice = 0;
    std::uint64_t update_interval = 1;
    std::uint64_t countdown = 0;
    double last_spread = 0.0;
    std::array<double, kPhaserStages> multipliers{};
    double regeneration = 0.0;
    float damping_coeff = 0.0f;
    double wet_gain = 1.0;
    float bass_coeff = 0.0f;
    float mix = 0.0f;
    ParameterBlock<kStereoPhaserParameters> values{};
    float sample_rate = 48000.0f;
    bool coefficients_ready = false;
};

StereoPhaser new_stereo_phaser(float sample_rate, std::span<const double> values);
void configure_stereo_phaser(StereoPhaser& node, const ParameterBlock<kStereoPhaserParameters>& values);
void reset_stereo_phaser(StereoPhaser& node);
// With "Cycle in beats" set, a tempo that is NaN or not positive counts as 120 bpm; the
// synchronised rate is capped at 40 Hz.
std::pair<float, float> process_stereo_phaser_frame(StereoPhaser& node, float left, float right, double tempo_bpm);

}  // namespace fx
