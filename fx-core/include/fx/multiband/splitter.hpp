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
#include <cstdint>
#include <limits>
#include <utility>

#include "fft/svf.hpp"
#include "fx/multiband/crossover.hpp"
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
// A stereo pair of section states in two lanes, each lane split_three_bands' operations in its
// order, so both channels come out as they would one at a time.
using SplitLanes = double __attribute__((vector_size(16)));
using SplitLaneBits = std::int64_t __attribute__((vector_size(16)));

inline SplitLanes flush_subnormal_lanes(SplitLanes x) {
    const SplitLanes magnitude = reinterpret_cast<SplitLanes>(reinterpret_cast<SplitLaneBits>(x) & 0x7fffffffffffffff);
    const SplitLaneBits tiny = magnitude < std::numeric_limits<double>::min();  // NaN: false, kept
    return reinterpret_cast<SplitLanes>(reinterpret_cast<SplitLaneBits>(x) & ~tiny);
}

// One step of a section of both channels (the left's design: both channels run one); returns
// (low, band) with the states flushed, as step_crossover_section does for each.
inline std::pair<SplitLanes, SplitLanes> step_section_lanes(fft::SvfState& left, fft::SvfState& right, SplitLanes x) {
    SplitLanes s1 = {left.s1, right.s1}, s2 = {left.s2, right.s2};
    const double a1 = left.a1, a2 = left.a2, a3 = left.a3;
    const SplitLanes d = x - s2;
    const SplitLanes band = a1 * s1 + a2 * d;
    const SplitLanes low = s2 + a2 * s1 + a3 * d;
    s1 = flush_subnormal_lanes(2.0 * band - s1);
    s2 = flush_subnormal_lanes(2.0 * low - s2);
    left.s1 = s1[0];
    right.s1 = s1[1];
    left.s2 = s2[0];
    right.s2 = s2[1];
    return {low, band};
}

// split_crossover of both channels.
inline std::pair<SplitLanes, SplitLanes> split_crossover_lanes(LinkwitzRileyCrossover& left, LinkwitzRileyCrossover& right,
                                                              SplitLanes x) {
    const auto [low1, band1] = step_section_lanes(left.sections[0], right.sections[0], x);
    const SplitLanes low = step_section_lanes(left.sections[1], right.sections[1], low1).first;
    return {low, x - 2.0 * left.sections[0].k * band1 - low};
}
}  // namespace detail

// Non-finite samples split as silence. Both channels run one design (retune_stereo_splitter
// copies it), so they step side by side.
inline std::array<ThreeBands, 2> split_stereo(StereoSplitter& splitter, float left, float right) {
    auto& [l, r] = splitter.channels;
    const detail::SplitLanes x = {std::isfinite(left) ? left : 0.0f, std::isfinite(right) ? right : 0.0f};
    const auto [l1, r1] = detail::split_crossover_lanes(l.low, r.low, x);
    const auto [mid, high] = detail::split_crossover_lanes(l.high, r.high, r1);
    const auto band = detail::step_section_lanes(l.allpass, r.allpass, l1).second;
    const detail::SplitLanes low = l1 - 2.0 * l.allpass.k * band;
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
