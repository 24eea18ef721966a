/*
 * Turns cutoffs in hertz into coefficient and enable targets for a stereo low cut and high cut.
 * The filter must be built first, because later calls read its stored sample rate. Before audio
 * has started, new settings take effect at once and clear the stage memory; afterwards only the
 * targets move.
 */
#include "fx/cut_filter.hpp"

#include <cmath>
#include <numbers>

#include "dsp/clamp.hpp"

namespace fx {
namespace {

void set_cutoff(CutFilterStage& f, double cutoff, double sample_rate, bool started) {
    if (std::isfinite(cutoff) && cutoff > 0.0) {
        f.enable_target = 1.0;
        // The 0.45 cap keeps the tangent away from its pole at half the sample rate. For 1000 Hz
        // at 48000, k is about 0.0655 and g about 0.0615.
        const double limited = dsp::clamp_ordered(cutoff, 10.0, 0.45 * sample_rate);
        const double k = std::tan(std::numbers::pi * limited / sample_rate);
        const double g = k / (1.0 + k);
        if (std::isfinite(g)) f.coefficient_target = g;
    } else {
        // Only the enable target drops here; the coefficient target keeps its last tuning.
        f.enable_target = 0.0;
    }
    if (!started) {
        f.enable = f.enable_target;
        f.coefficient = f.coefficient_target;
        f.state = {0.0, 0.0};
    }
}

}  // namespace

StereoCutFilter new_stereo_cut_filter(double sample_rate) {
    StereoCutFilter filter;
    filter.sample_rate = sample_rate;
    const double time = 0.012 * std::max(sample_rate, 1.0);
    const double factor = (!std::isfinite(sample_rate) || !(time > 0.0)) ? 1.0 : 1.0 - std::exp(-1.0 / time);
    for (CutFilterStage* f : {&filter.low_cut, &filter.high_cut}) {
        f->coefficient_factor = factor;
        f->enable_factor = factor;
    }
    return filter;
}

void set_cut_filter_frequencies(StereoCutFilter& filter, double low_cut_hz, double high_cut_hz, bool started) {
    set_cutoff(filter.low_cut, low_cut_hz, filter.sample_rate, started);
    set_cutoff(filter.high_cut, high_cut_hz, filter.sample_rate, started);
}

void reset_stereo_cut_filter(StereoCutFilter& filter) {
    for (CutFilterStage* f : {&filter.low_cut, &filter.high_cut}) {
        if (std::isfinite(f->enable_target)) f->enable = f->enable_target;
        if (std::isfinite(f->coefficient_target)) f->coefficient = f->coefficient_target;
        f->state = {0.0, 0.0};
    }
}

}  // namespace fx
