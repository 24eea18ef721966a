/*
 * Holds a stereo cut filter and a smoothed stereo width as one stage. While `started` is false new
 * settings take hold at once; afterwards the width only moves its target. Resetting clears
 * `started`, so the next settings jump again.
 */
#include "fx/spatial/wet_tone.hpp"

#include <cmath>

#include "dsp/clamp.hpp"
#include "dsp/sample_rate.hpp"

namespace fx {

WetToneStage new_wet_tone_stage(float sample_rate) {
    const double fs = dsp::sanitize_sample_rate_at_least(static_cast<double>(sample_rate), 8000.0);
    WetToneStage stage;
    stage.filters = new_stereo_cut_filter(fs);
    stage.width = new_smoothed_value(1.0, 12.0, fs);
    return stage;
}

void set_wet_tone_stage(WetToneStage& stage, double low_cut_hz, double high_cut_hz, double width) {
    set_cut_filter_frequencies(stage.filters, low_cut_hz, high_cut_hz, stage.started);
    // A non-finite width is ignored and the last target stays.
    if (std::isfinite(width)) {
        stage.width.target = dsp::clamp_ordered(width, 0.0, 2.0);
        if (!stage.started) stage.width.current = stage.width.target;
    }
}

void reset_wet_tone_stage(WetToneStage& stage) {
    reset_stereo_cut_filter(stage.filters);
    snap_smoothed_value(stage.width);
    stage.started = false;
}

}  // namespace fx
