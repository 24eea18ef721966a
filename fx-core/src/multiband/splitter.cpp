/*
 * Splits a signal at two crossover frequencies, with an all-pass section tuned to the upper split.
 * Requested points pass through sanitize_crossover_points before a stereo splitter stores or
 * applies them. Each channel has its own filter states but shares one design, so retuning derives
 * the design on the left channel and copies it to the right. Resets clear states and leave the
 * tuning alone.
 */
#include "fx/multiband/splitter.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/clamp.hpp"

namespace fx {
namespace {
constexpr double kTwoSemitones = 1.122462048309373;  // 2^(2/12)
}  // namespace

CrossoverPoints sanitize_crossover_points(float sample_rate, double low, double high) {
    // The upper limit is 45% of the rate, capped at 20000: a rate of 8000 gives 3600, while 48000
    // gives 21600 and so 20000.
    const double upper =
        std::isfinite(sample_rate) ? std::min(0.45 * std::clamp(static_cast<double>(sample_rate), 8000.0, 384000.0), 20000.0)
                                   : 20000.0;
    const double h = dsp::sanitize_clamp(high, 2800.0, 80.0, upper);
    // The high point is settled first because it caps the low one two semitones beneath it. Even
    // the lowest high point, 80, leaves a cap of about 71.3, so the range starting at 30 cannot
    // invert.
    const double l = dsp::sanitize_clamp(low, 180.0, 30.0, std::min(h / kTwoSemitones, 18000.0));
    return {l, h};
}

ThreeBandSplitter new_three_band_splitter(double sample_rate, CrossoverPoints points) {
    const float rate = static_cast<float>(sample_rate);
    ThreeBandSplitter splitter{new_crossover(rate), new_crossover(rate), fft::new_svf(rate)};
    set_three_band_points(splitter, points);
    return splitter;
}

void set_three_band_points(ThreeBandSplitter& splitter, CrossoverPoints points) {
    set_crossover_frequency(splitter.low, points.low);
    set_crossover_frequency(splitter.high, points.high);
    // The all-pass has the high split's frequency and damping, so it takes that design.
    copy_svf_design(splitter.high.sections[0], splitter.allpass);
}

void reset_three_band_splitter(ThreeBandSplitter& splitter) {
    reset_crossover(splitter.low);
    reset_crossover(splitter.high);
    splitter.allpass.s1 = splitter.allpass.s2 = 0.0;
}

StereoSplitter new_stereo_splitter(float sample_rate, double low, double high) {
    const CrossoverPoints points = sanitize_crossover_points(sample_rate, low, high);
    return {points, {new_three_band_splitter(sample_rate, points), new_three_band_splitter(sample_rate, points)}, sample_rate};
}

void retune_stereo_splitter(StereoSplitter& splitter, double low, double high) {
    const CrossoverPoints points = sanitize_crossover_points(splitter.sample_rate, low, high);
    // Sanitized points are compared, so different requests that clamp to the same pair also skip
    // the redesign.
    if (points == splitter.points) return;
    splitter.points = points;
    // Both channels run one design: derive it once and copy it, keeping each channel's states.
    auto& [left, right] = splitter.channels;
    set_three_band_points(left, points);
    copy_crossover_design(left.low, right.low);
    copy_crossover_design(left.high, right.high);
    copy_svf_design(left.allpass, right.allpass);
}

void reset_stereo_splitter(StereoSplitter& splitter) {
    for (auto& channel : splitter.channels) reset_three_band_splitter(channel);
}

}  // namespace fx
