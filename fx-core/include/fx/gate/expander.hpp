// Stereo expander: downward expansion of quiet passages below a threshold, with hysteresis and
// hold, from a filtered sidechain with a peak/RMS detector per channel and an adjustable stereo
// link. Modes 1..3 delay the audio by a fixed look-ahead (96, 240 or 480 frames) so the gate
// opens before a note's attack; the hold grows by the same amount.
//
//   auto gate = fx::new_stereo_expander(48000.0f, 2, values);   // 16 values, descriptor order
//   auto [l, r] = fx::process_stereo_expander_frame(gate, l_in, r_in);
//   auto [red_l, red_r] = fx::stereo_expander_reduction_meter(gate);   // dB
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "fx/cut_filter.hpp"
#include "fx/move_only.hpp"
#include "fx/parameter_block.hpp"
#include "fx/smoothing.hpp"

namespace fx {

inline constexpr std::size_t kStereoExpanderParameters = 16;

// Look-ahead frames of modes 0..3.
std::uint64_t expander_lookahead_frames(std::uint8_t mode);

struct ExpansionComputer {
    std::uint64_t hold_counter = 0;
    bool open = false;
    double target = 0.0;     // dB of reduction the curve asks for
    double reduction = 0.0;  // smoothed, dB
};

struct ExpansionSettings {
    double threshold = -40.0;
    double hysteresis = 4.0;
    double ratio = 3.0;
    double knee = 6.0;
    double max_attenuation = 30.0;
    double attack_coeff = 1.0;
    double release_coeff = 1.0;
    std::uint64_t hold_samples = 0;
};

// One step of a computer at a detector level in dB; returns its smoothed reduction in dB.
double expansion_gain_step(ExpansionComputer& computer, const ExpansionSettings& settings, double level_db);

// A ring of N frames of {input L, input R, sidechain L, sidechain R}.
struct LookaheadDelay {
    std::vector<std::array<float, 4>> frames;
    std::uint64_t nonzero = 0;
    std::uint64_t position = 0;
};

struct StereoExpander {
    std::array<ExpansionComputer, 3> computers;  // left, right, linked
    LookaheadDelay lookahead;
    double sample_rate = 48000.0;
    StereoCutFilter sidechain;
    std::array<double, 2> peak{};
    std::array<double, 2> mean_square{};
    ExpansionSettings settings;
    double peak_decay = 0.0;
    double rms_coeff = 1.0;
    SmoothedValue<double> listen;
    ParameterBlock<kStereoExpanderParameters> values{};
    std::uint64_t lookahead_frames = 0;
    [[no_unique_address]] MoveOnly move_only;
};

// A mode above 3, or a block of the wrong length, is a broken invariant.
StereoExpander new_stereo_expander(float sample_rate, std::uint8_t mode, std::span<const double> values);
void configure_stereo_expander(StereoExpander& node, const ParameterBlock<kStereoExpanderParameters>& values);
void reset_stereo_expander(StereoExpander& node);
std::pair<float, float> process_stereo_expander_frame(StereoExpander& node, float left, float right);
// The reduction each channel gets, in dB: linked + (own - linked) * (1 - stereo link).
std::pair<double, double> stereo_expander_reduction_meter(const StereoExpander& node);

}  // namespace fx
