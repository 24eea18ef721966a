/*
 * Sets up a high-pass and a low-pass filter that share a sample rate and smoothing speed. Each
 * cutoff becomes a target coefficient and an on/off target, which are copied to the current values
 * only before the start or on a reset.
 */
#include "fx/tone_filter.hpp"

#include <cmath>
#include <numbers>

#include "dsp/clamp.hpp"

namespace fx {
namespace {

void set_cutoff(ToneFilter& f, double cutoff, double sample_rate, bool started) {
    if (std::isfinite(cutoff) && cutoff > 0.0) {
        f.enable_target = 1.0;
        // Staying below half the sample rate keeps the tangent finite and positive: at 48 kHz the
        // highest cutoff is 21600 Hz.
        const double limited = dsp::clamp_ordered(cutoff, 10.0, 0.45 * sample_rate);
        const double k = std::tan(std::numbers::pi * limited / sample_rate);
        const double g = k / (1.0 + k);
        if (std::isfinite(g)) f.coefficient_target = g;
    } else {
        // The coefficient target is left alone, so the filter fades out at its old cutoff.
        f.enable_target = 0.0;
    }
    if (!started) {
        f.enable = f.enable_target;
        f.coefficient = f.coefficient_target;
        f.state = {0.0, 0.0};
    }
}

}  // namespace

ToneFilterPair new_tone_filter_pair(double sample_rate) {
    ToneFilterPair pair;
    pair.sample_rate = sample_rate;
    const double time = 0.012 * std::max(sample_rate, 1.0);
    // One-pole factor for a 12 ms time constant; 1.0 makes changes immediate when the rate is not
    // finite.
    const double factor = (!std::isfinite(sample_rate) || !(time > 0.0)) ? 1.0 : 1.0 - std::exp(-1.0 / time);
    for (ToneFilter* f : {&pair.high_pass, &pair.low_pass}) {
        f->coefficient_factor = factor;
        f->enable_factor = factor;
    }
    return pair;
}

void set_tone_filter_cutoffs(ToneFilterPair& pair, double high_pass_hz, double low_pass_hz, bool started) {
    set_cutoff(pair.high_pass, high_pass_hz, pair.sample_rate, started);
    set_cutoff(pair.low_pass, low_pass_hz, pair.sample_rate, started);
}

void reset_tone_filter_pair(ToneFilterPair& pair) {
    for (ToneFilter* f : {&pair.high_pass, &pair.low_pass}) {
        if (std::isfinite(f->enable_target)) f->enable = f->enable_target;
        if (std::isfinite(f->coefficient_target)) f->coefficient = f->coefficient_target;
        f->state = {0.0, 0.0};
    }
}

}  // namespace fx
