// Wet tone and width stage: the "Wet low cut" high-pass, "Wet high cut" low-pass and mid/side
// "Wet stereo width" that time-based effects finish their wet signal with.
//
//   auto wet = fx::new_wet_tone_stage(48000.0f);
//   fx::set_wet_tone_stage(wet, 120.0, 9000.0, 1.2);   // before the first frame: no glide
//   auto [l, r] = fx::process_wet_tone_frame(wet, l_in, r_in);
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "fx/move_only.hpp"
#include "fx/smoothing.hpp"
#include "fx/cut_filter.hpp"

namespace fx {

struct WetToneStage {
    StereoCutFilter filters;
    SmoothedValue<double> width;
    bool started = false;
    [[no_unique_address]] MoveOnly move_only;
};

WetToneStage new_wet_tone_stage(float sample_rate);
void set_wet_tone_stage(WetToneStage& stage, double low_cut_hz, double high_cut_hz, double width);
void reset_wet_tone_stage(WetToneStage& stage);

// A cut stage switched off and at rest: a step would leave everything as it is and return the
// frame unchanged (the states compared by their bits, as a step would store +0 over a -0).
inline bool cut_stage_at_rest(const CutFilterStage& f) {
    return f.enable_target == 0.0 && f.enable == 0.0 && (std::bit_cast<std::uint64_t>(f.state[0]) | std::bit_cast<std::uint64_t>(f.state[1])) == 0;
}

// Inline: every time-based effect runs it once a frame.
[[gnu::always_inline]] inline std::pair<double, double> process_wet_tone_frame_wide(WetToneStage& stage, double left, double right) {
    stage.started = true;
    StereoFrame frame{left, right};
    if (!cut_stage_at_rest(stage.filters.low_cut)) frame = process_cut_filter_stage_as<true>(stage.filters.low_cut, frame);
    if (!cut_stage_at_rest(stage.filters.high_cut)) frame = process_cut_filter_stage_as<false>(stage.filters.high_cut, frame);
    const double w = advance_smoothed_value(stage.width);
    if (w == 1.0) return {frame[0], frame[1]};
    if (w == 0.0) {
        const double mid = (frame[0] + frame[1]) / 2.0;
        return {mid, mid};
    }
    const double e = (w - 1.0) * (frame[0] - frame[1]) / 2.0;
    return {frame[0] + e, frame[1] - e};
}

inline std::pair<float, float> process_wet_tone_frame(WetToneStage& stage, float left, float right) {
    const auto [l, r] = process_wet_tone_frame_wide(stage, left, right);
    return {static_cast<float>(l), static_cast<float>(r)};
}

}  // namespace fx
