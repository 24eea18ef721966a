// Sine and cosine of an angle given in turns (2π·x), for modulators that evaluate several per
// frame: inline, branch-light and within a few units in the last place of the libm result,
// without libm's slow paths for huge arguments (callers keep |x| below 2^40).
//
//   const auto [s, c] = fx::sin_cos_turns(phase);   // sin(2π·phase), cos(2π·phase)
#pragma once

#include <cstdint>
#include <utility>

namespace fx {

inline std::pair<double, double> sin_cos_turns(double x) {
    // Nearest quarter turn by the round-to-nearest of adding and removing 1.5 · 2^52 (exact for
    // |4x| < 2^51); the remainder x - q/4 is then exact and lies in [-1/8, 1/8] turn.
    constexpr double kRound = 0x1.8p52;
    const double q = (4.0 * x + kRound) - kRound;
    const double t = (x - 0.25 * q) * 6.283185307179586476925;  // |t| <= π/4
    const double t2 = t * t;
    // Taylor series to degrees 15 and 16: the first omitted terms stay below 1e-16 for |t| <= π/4.
    const double s =
        t + t * t2 *
                (-1.0 / 6 +
                 t2 * (1.0 / 120 +
                       t2 * (-1.0 / 5040 +
                             t2 * (1.0 / 362880 +
                                   t2 * (-1.0 / 39916800 +
                                         t2 * (1.0 / 6227020800 + t2 * (-1.0 / 1307674368000.0)))))));
    const double c =
        1.0 + t2 * (-0.5 +
                    t2 * (1.0 / 24 +
                          t2 * (-1.0 / 720 +
                                t2 * (1.0 / 40320 +
                                      t2 * (-1.0 / 3628800 +
                                            t2 * (1.0 / 479001600 +
                                                  t2 * (-1.0 / 87178291200.0 + t2 * (1.0 / 20922789888000.0))))))));
    switch (static_cast<std::int64_t>(q) & 3) {
        case 0: return {s, c};
        case 1: return {c, -s};
        case 2: return {-s, -c};
        default: return {-c, s};
    }
}

}  // namespace fx
