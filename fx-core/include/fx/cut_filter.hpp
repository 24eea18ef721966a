// Stereo cut filter: a low cut (high-pass) stage and a high cut (low-pass) stage, each a
// first-order trapezoidal one-pole filter on a stereo frame. Each stage glides its coefficient
// and an enable amount (0 = bypassed, 1 = fully in) over 12 ms, so switching a cut on or off
// never clicks.
//
//   auto cut = fx::new_stereo_cut_filter(48000.0);
//   fx::set_cut_filter_frequencies(cut, 120.0, 9000.0, /*started=*/false);
//   frame = fx::process_cut_filter_stage(cut.low_cut, frame, /*high_pass=*/true);
//   frame = fx::process_cut_filter_stage(cut.high_cut, frame, /*high_pass=*/false);
#pragma once

#include <array>
#include <cmath>

namespace fx {

using StereoFrame = std::array<double, 2>;

struct CutFilterStage {
    std::array<double, 2> state{};
    double coefficient = 0.0;
    double coefficient_target = 0.0;
    double coefficient_factor = 1.0;
    double enable = 0.0;
    double enable_target = 0.0;
    double enable_factor = 1.0;
};

struct StereoCutFilter {
    CutFilterStage low_cut;   // high-pass
    CutFilterStage high_cut;  // low-pass
    double sample_rate = 48000.0;
};

StereoCutFilter new_stereo_cut_filter(double sample_rate);
// A cut-off that is not a positive finite number bypasses that filter. While not started, new
// targets take effect at once and the filter states are cleared.
void set_cut_filter_frequencies(StereoCutFilter& filter, double low_cut_hz, double high_cut_hz, bool started);

// One step of a 12 ms glide; a settled value stays put.
inline double cut_filter_glide(double current, double target, double factor) {
    if (current == target || factor == 1.0) return target;  // settled: nothing to move
    const double difference = target - current;
    if (!std::isfinite(difference)) return target * factor + (1.0 - factor) * current;
    return current + factor * difference;
}

// One filter step with the filter kind fixed at compile time (the wet stages' hot path).
template <bool kHighPass>
inline StereoFrame process_cut_filter_stage_as(CutFilterStage& f, StereoFrame frame) {
    f.enable = cut_filter_glide(f.enable, f.enable_target, f.enable_factor);
    if (f.enable_target == 0.0 && f.enable <= 1e-10) {
        f.state = {0.0, 0.0};
        f.enable = 0.0;
        f.enable_target = 0.0;
        return frame;
    }
    f.coefficient = cut_filter_glide(f.coefficient, f.coefficient_target, f.coefficient_factor);
    const double e = f.enable;
    const double g = f.coefficient;
    std::array<double, 2> lp;
    for (int ch = 0; ch < 2; ++ch) {
        const double s = f.state[ch];
        const double v = (frame[ch] - s) * g;
        lp[ch] = s + v;
        const double next = lp[ch] + v;
        f.state[ch] = std::abs(next) < 1e-24 ? 0.0 : next;
    }
    if (e == 1.0) return kHighPass ? StereoFrame{frame[0] - lp[0], frame[1] - lp[1]} : StereoFrame{lp[0], lp[1]};
    if (kHighPass) return {frame[0] - e * lp[0], frame[1] - e * lp[1]};
    return {frame[0] + e * (lp[0] - frame[0]), frame[1] + e * (lp[1] - frame[1])};
}

inline StereoFrame process_cut_filter_stage(CutFilterStage& f, StereoFrame frame, bool high_pass) {
    return high_pass ? process_cut_filter_stage_as<true>(f, frame) : process_cut_filter_stage_as<false>(f, frame);
}

// Reset: enable and coefficient jump to their (finite) targets, channel states cleared.
void reset_stereo_cut_filter(StereoCutFilter& filter);

}  // namespace fx
