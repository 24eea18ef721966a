// Stereo delay: two modulated delay lines with tempo-synced times, cross-fed filtered feedback,
// input ducking and wet stereo width. Its two rings hold 2006 ms each: the longest delay (2000 ms)
// plus the 6 ms modulation depth. A delay change crossfades over 24 ms instead of jumping.
// The engine is built from the planned rings; planning is the only part that can fail.
//
//   auto plan = fx::plan_stereo_delay_storage(48000.0f);
//   auto delay = fx::new_stereo_delay_node(48000.0f, *plan, values);   // 15 values, descriptor order
//   auto [l, r] = fx::process_stereo_delay_frame(delay, l_in, r_in, tempo_bpm);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>

#include "fx/history/buffer.hpp"
#include "fx/move_only.hpp"
#include "fx/parameter_block.hpp"
#include "fx/storage.hpp"

namespace fx {

inline constexpr std::size_t kStereoDelayParameters = 15;

// A pair of rings at the sample rate held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::expected<HistoryPlan, StorageError> plan_stereo_delay_storage(float sample_rate);

// A channel's delay in samples: `ms` when `beats` is 0, else beats at the tempo held to
// 1..2000 ms. A tempo that is not a positive finite number counts as 120 bpm.
double tempo_delay_samples(double ms, double beats, double tempo_bpm, double sample_rate);

struct StereoDelayNode {
    std::array<HistoryBuffer, 2> rings;
    double sample_rate = 48000.0;
    std::uint64_t crossfade_steps = 0;  // 24 ms
    std::array<DelayCrossfade<double>, 2> ramps;
    std::array<float, 2> low_cut_state{};
    std::array<float, 2> high_cut_state{};
    double lfo_phase = 0.0;
    double sin_phase = 0.0;  // of "Right modulation phase"
    double cos_phase = 1.0;
    ParameterBlock<kStereoDelayParameters> values{};
    float duck_env = 0.0f;
    float duck_attack = 0.0f;
    float duck_release = 0.0f;
    float duck_gain_minus_one = 0.0f;
    float low_cut_coeff = 0.0f;
    float high_cut_coeff = 1.0f;
    bool started = false;
    [[no_unique_address]] MoveOnly move_only;
};

// `plan` is plan_stereo_delay_storage's pair at this sample rate; shorter rings or a block of the
// wrong length are a broken invariant (support::InternalError).
StereoDelayNode new_stereo_delay_node(float sample_rate, const HistoryPlan& plan, std::span<const double> values);
// Values are held inside their ranges; a non-finite one keeps the previous value.
void configure_stereo_delay_node(StereoDelayNode& node, const ParameterBlock<kStereoDelayParameters>& values);
void reset_stereo_delay_node(StereoDelayNode& node);
std::pair<float, float> process_stereo_delay_frame(StereoDelayNode& node, float left, float right, double tempo_bpm);

}  // namespace fx
