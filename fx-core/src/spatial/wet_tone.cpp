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
    if (std::isfinite(width)) {
        stage.width.target = dsp::clamp_ordered(width, 0.0, 2.0);
        if (!stage.started) stage.width.current = stage.width.target;
    }
}

std::pair<double, double> process_wet_tone_frame_wide(WetToneStage& stage, double left, double right) {
    stage.started = true;
    StereoFrame frame{left, right};
    frame = process_cut_filter_stage_as<true>(stage.filters.low_cut, frame);
    frame = process_cut_filter_stage_as<false>(stage.filters.high_cut, frame);
    const double w = advance_smoothed_value(stage.width);
    if (w == 1.0) return {frame[0], frame[1]};
    if (w == 0.0) {
        const double mid = (frame[0] + frame[1]) / 2.0;
        return {mid, mid};
    }
    const double e = (w - 1.0) * (frame[0] - frame[1]) / 2.0;
    return {frame[0] + e, frame[1] - e};
}

std::pair<float, float> process_wet_tone_frame(WetToneStage& stage, float left, float right) {
    const auto [l, r] = process_wet_tone_frame_wide(stage, left, right);
    return {static_cast<float>(l), static_cast<float>(r)};
}

void reset_wet_tone_stage(WetToneStage& stage) {
    reset_stereo_cut_filter(stage.filters);
    snap_smoothed_value(stage.width);
    stage.started = false;
}

}  // namespace fx
