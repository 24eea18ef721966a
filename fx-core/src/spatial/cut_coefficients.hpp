// One-pole coefficients the delay and space engines share. Their cut-off ranges reach far above
// the Nyquist frequency of the low sample rates (a "high cut" of 172800 Hz at 8 kHz), where the
// exact -3 dB formula folds back and reaches 0 at every multiple of the rate: a filter that
// passes nothing. Capping at Nyquist keeps such a setting at "widest open" instead.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/smoothing.hpp"
#include "fx/one_pole.hpp"

namespace fx {

inline float open_lowpass_coefficient(double hz, double sample_rate) {
    return exact_3db_lowpass_coefficient(std::min(hz, 0.5 * sample_rate), sample_rate);
}

// 1 - exp(-2 pi f / fs): the tracking rate of a one-pole whose state is subtracted for a
// high-pass; 0 (no filtering) at 0 Hz.
inline float tracking_coefficient(double hz, double sample_rate) {
    return static_cast<float>(dsp::one_pole_lowpass_coefficient(hz, sample_rate));
}

}  // namespace fx
