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
StereoFrame process_tone_filter(ToneFilter& filter, StereoFrame frame, bool high_pass);
// Reset: enable and coefficient jump to their (finite) targets, channel states cleared.
void reset_tone_filter_pair(ToneFilterPair& pair);

}  // namespace fx
