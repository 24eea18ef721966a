// Phase-compensated three-band splitter: two Linkwitz-Riley splits in cascade (low/rest at the
// low point, then mid/high of the rest at the high point) and an all-pass at the high point on
// the low band, so low + mid + high is an all-pass of the input (flat magnitude).
//
//   auto points = fx::sanitize_crossover_points(48000.0f, 180.0, 2800.0);
//   auto splitter = fx::new_three_band_splitter(48000.0, points);
//   auto [low, mid, high] = fx::split_three_bands(splitter, x);
#pragma once

#include <array>
#include <cmath>
#include <utility>

#include "fft/svf.hpp"
#include "fx/multiband/crossover.hpp"
#include "fx/svf_pair.hpp"
#include "fx/smoothing.hpp"

namespace fx {

struct CrossoverPoints {
    double low = 180.0;
    double high = 2800.0;
    bool operator==(const CrossoverPoints&) const = default;
};

// High in 80..min(0.45 * rate, 20000) (non-finite 2800); low in 30..min(high / 2^(2/12), 18000)
// (non-finite 180), so the two points always sit at least two semitones apart.
CrossoverPoints sanitize_crossover_points(float sample_rate, double low, double high);

struct ThreeBandSplitter {
    LinkwitzRileyCrossover low;
    LinkwitzRileyCrossover high;
    fft::SvfState allpass;  // at the high point, Butterworth damping
};

struct ThreeBands {
    double low = 0.0;
    double mid = 0.0;
    double high = 0.0;
};

ThreeBandSplitter new_three_band_splitter(double sample_rate, CrossoverPoints points);
// Redesigns all five sections; filter states are kept.
void set_three_band_points(ThreeBandSplitter& splitter, CrossoverPoints points);
void reset_three_band_splitter(ThreeBandSplitter& splitter);

inline ThreeBands split_three_bands(ThreeBandSplitter& splitter, double x) {
    const auto [l1, r1] = split_crossover(splitter.low, x);
    const auto [mid, high] = split_crossover(splitter.high, r1);
    const auto [unused_low, band] = detail::step_crossover_section(splitter.allpass, l1);
    (void)unused_low;
    return {l1 - 2.0 * splitter.allpass.k * band, mid, high};
}

// The left and right splitters of a stereo node, sharing one set of points.
struct StereoSplitter {
    CrossoverPoints points;
    std::array<ThreeBandSplitter, 2> channels;
    float sample_rate = 48000.0f;
};

StereoSplitter new_stereo_splitter(float sample_rate, double low, double high);
// Redesigns both channels only when the limited points move.
void retune_stereo_splitter(StereoSplitter& splitter, double low, double high);
void reset_stereo_splitter(StereoSplitter& splitter);

namespace detail {
// split_crossover of both channels.
inline std::pair<SvfLanes, SvfLanes> split_crossover_lanes(LinkwitzRileyCrossover& left, LinkwitzRileyCrossover& right,
                                                          SvfLanes x) {
    const auto first = step_svf_pair(left.sections[0], right.sections[0], x);
    const SvfLanes low = step_svf_pair(left.sections[1], right.sections[1], first.low).low;
    return {low, x - 2.0 * left.sections[0].k * first.band - low};
}
}  // namespace detail

// Non-finite samples split as silence. Both channels run one design (retune_stereo_splitter
// copies it), so they step side by side.
inline std::array<ThreeBands, 2> split_stereo(StereoSplitter& splitter, float left, float right) {
    auto& [l, r] = splitter.channels;
    const SvfLanes x = {std::isfinite(left) ? left : 0.0f, std::isfinite(right) ? right : 0.0f};
    const auto [l1, r1] = detail::split_crossover_lanes(l.low, r.low, x);
    const auto [mid, high] = detail::split_crossover_lanes(l.high, r.high, r1);
    const SvfLanes band = step_svf_pair(l.allpass, r.allpass, l1).band;
    const SvfLanes low = l1 - 2.0 * l.allpass.k * band;
    return {ThreeBands{low[0], mid[0], high[0]}, ThreeBands{low[1], mid[1], high[1]}};
}

// One glide step of each of a node's own weight smoothers, in order.
inline std::array<float, 5> step_five_parameters(std::array<SmoothedValue<double>, 5>& weights) {
    std::array<float, 5> out;
    for (std::size_t i = 0; i < 5; ++i) out[i] = step_smoothed_value(weights[i]);
    return out;
}

inline std::array<float, 3> step_three_parameters(std::array<SmoothedValue<double>, 3>& weights) {
    std::array<float, 3> out;
    for (std::size_t i = 0; i < 3; ++i) out[i] = step_smoothed_value(weights[i]);
    return out;
}

// Smoothers of one-hot weights over `count` choices, settled on `selected`, 4 ms glide.
template <std::size_t N>
std::array<SmoothedValue<double>, N> new_one_hot_weights(std::size_t selected, double sample_rate) {
    std::array<SmoothedValue<double>, N> weights;
    for (std::size_t i = 0; i < N; ++i) weights[i] = new_smoothed_value(i == selected ? 1.0 : 0.0, 4.0, sample_rate);
    return weights;
}

template <std::size_t N>
void aim_one_hot_weights(std::array<SmoothedValue<double>, N>& weights, std::size_t selected) {
    for (std::size_t i = 0; i < N; ++i) weights[i].target = i == selected ? 1.0 : 0.0;
}

template <std::size_t N>
void snap_weights(std::array<SmoothedValue<double>, N>& weights) {
    for (auto& w : weights) snap_smoothed_value(w);
}

}  // namespace fx
