// Where a pitch-shifting read head should jump so that the waveform after the jump matches the
// one before it: 32 taps over 8 ms at the reference position are compared with the same window
// at candidate positions (normalised cross-correlation, less a small penalty for distance from
// the target), coarsely over 49 points of [lo, hi], then finely around the best, then refined
// by a parabola through its neighbours. Allocates nothing; evaluates at most 67 windows.
//
//   double tap = fx::find_splice_position([&](double d) { return read(ring, d); }, now, lo, hi, aim, fs);
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "support/internal_error.hpp"

namespace fx {

inline constexpr std::size_t kSpliceTaps = 32;

// `read(position)` is the memory's value at a fractional position. Silence at the reference
// returns `target`; otherwise the result lies inside [lo, hi], or is `target` when nothing scores
// higher. lo > hi (or a NaN bound) is a broken invariant (support::InternalError).
template <typename Read>
double find_splice_position(Read&& read, double reference, double lo, double hi, double target, double sample_rate) {
    support::require_invariant(lo <= hi, "splice search range is ordered");
    const double spacing = sample_rate * 0.008 / static_cast<double>(kSpliceTaps);
    std::array<double, kSpliceTaps> ref{};
    double energy = 0.0;
    for (std::size_t k = 0; k < kSpliceTaps; ++k) {
        ref[k] = read(reference + static_cast<double>(k) * spacing);
        energy += ref[k] * ref[k];
    }
    if (energy < 1e-8) return target;
    const double range = hi - lo;
    // An empty range leaves no distance to weigh; the penalty would divide by zero.
    const double penalty = range > 0.0 ? 0.002 / range : 0.0;
    const auto score = [&](double x) {
        double cross = 0.0, power = 0.0;
        for (std::size_t k = 0; k < kSpliceTaps; ++k) {
            const double y = read(x + static_cast<double>(k) * spacing);
            cross += ref[k] * y;
            power += y * y;
        }
        return 2.0 * cross / (power + energy) - penalty * std::abs(x - target);
    };
    double best = target;
    double best_score = score(target);
    const auto consider = [&](double x) {
        const double s = score(x);
        if (s > best_score) {
            best = x;
            best_score = s;
        }
    };
    for (int j = 0; j <= 48; ++j) consider(lo + j * range / 48.0);
    const double h = range / 48.0 * 0.125;
    const double coarse = best;
    for (int q = -7; q <= 7; ++q) consider(std::clamp(coarse + q * h, lo, hi));
    if (h > 0.0 && best - lo >= h && hi - best >= h) {
        const double left = score(best - h);
        const double right = score(best + h);
        const double curvature = left - 2.0 * best_score + right;
        if (curvature < -1e-9) best += h * std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5);
    }
    return best;
}

}  // namespace fx
