// A pair of first-order trapezoidal one-pole filters on a stereo frame: filter 1 is used as a
// high-pass, filter 2 as a low-pass. Each filter glides its coefficient and an enable amount
// (0 = bypassed, 1 = fully in) over 12 ms, so switching a cut on or off never clicks.
//
//   auto pair = fx::new_tone_filter_pair(48000.0);
//   fx::set_tone_filter_cutoffs(pair, 120.0, 9000.0, /*started=*/false);
//   frame = fx::process_tone_filter(pair.high_pass, frame, true);
//   frame = fx::process_tone_filter(pair.low_pass, frame, false);
#pragma once

#include <array>
#include <cmath>

namespace fx {

using StereoFrame = std::array<double, 2>;

struct ToneFilter {
    std::array<double, 2> state{};
    double coefficient = 0.0;
    double coefficient_target = 0.0;
    double coefficient_factor = 1.0;
    double enable = 0.0;
    double enable_target = 0.0;
    double enable_factor = 1.0;
};

struct ToneFilterPair {
    ToneFilter high_pass;
    ToneFilter low_pass;
    double sample_rate = 48000.0;
};

ToneFilterPair new_tone_filter_pair(double sample_rate);
// A cut-off that is not a positive finite number bypasses that filter. While not started, new
// targets take effect at once and the filter states are cleared.
void set_tone_filter_cutoffs(ToneFilterPair& pair, double high_pass_hz, double low_pass_hz, bool started);

// One step of a 12 ms glide; a settled value stays put.
inline double tone_filter_glide(double current, double target, double factor) {
    if (current == target || factor == 1.0) return target;  // settled: nothing to move
    const double difference = target - current;
    if (!std::isfinite(difference)) return target * factor + (1.0 - factor) * current;
    return current + factor * difference;
}

// One filter step with the filter kind fixed at compile time (the wet stages' hot path).
template <bool kHighPass>
inline StereoFrame process_tone_filter_as(ToneFilter& f, StereoFrame frame) {
    f.enable = tone_filter_glide(f.enable, f.enable_target, f.enable_factor);
    if (f.enable_target == 0.0 && f.enable <= 1e-10) {
        f.state = {0.0, 0.0};
        f.enable = 0.0;
        f.enable_target = 0.0;
        return frame;
    }
    f.coefficient = tone_filter_glide(f.coefficient, f.coefficient_target, f.coefficient_factor);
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

inline StereoFrame process_tone_filter(ToneFilter& f, StereoFrame frame, bool high_pass) {
    return high_pass ? process_tone_filter_as<true>(f, frame) : process_tone_filter_as<false>(f, frame);
}

// Reset: enable and coefficient jump to their (finite) targets, channel states cleared.
void reset_tone_filter_pair(ToneFilterPair& pair);

}  // namespace fx
