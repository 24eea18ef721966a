// The amp's tube curve over four values at once: the preamp evaluates it for the four
// oversampled values of a sample together, so the four share one vector. The positive side is
// stored as cubic pieces; the negative side is cheap enough to compute.
//
//   T(v) = 1.15 v / (1 + (1.15 v)^1.45)^(1 / 1.45)       for v >= 0
//   T(v) = 1.08 (0.82 v) / sqrt(1 + (0.82 v)^2)          for v < 0
#pragma once

#include <xmmintrin.h>

#include <array>
#include <cstring>

#include "../fast_math.hpp"

namespace rack {

using TubeBatch = std::array<float, 4>;

// The positive side as a function of a = 1.15 v, from 2^-20 (below it the curve is a in float)
// to 2^20 (above it, 1).
const detail::CubicPieces& tube_pieces();

// The positive side alone, for v >= 0.
inline detail::F4 tube_curve_positive4(detail::F4 v, const detail::CubicPieces& pieces) {
    using detail::splat;
    const detail::F4 a = splat(1.15f) * v;
    const detail::F4 held = detail::max4(detail::min4(a, splat(pieces.highest())), splat(pieces.lowest()));
    const detail::F4 curve = detail::min4(pieces.eval4(held), splat(1.0f));
    return a < splat(pieces.lowest()) ? a : curve;
}

inline detail::F4 tube_curve4(detail::F4 v, const detail::CubicPieces& pieces) {
    using detail::splat;
    const detail::F4 positive = tube_curve_positive4(v, pieces);
    // Beyond 1e6 the negative side is flat to float precision; holding the argument there keeps
    // the square in range (and turns a NaN into a finite value).
    const detail::F4 b = detail::max4(splat(0.82f) * v, splat(-1.0e6f));
    const detail::F4 root = reinterpret_cast<detail::F4>(_mm_sqrt_ps(reinterpret_cast<__m128>(splat(1.0f) + b * b)));
    const detail::F4 negative = splat(1.08f) * b / root;
    return v >= splat(0.0f) ? positive : negative;
}

inline void tube_curve_batch(const TubeBatch& in, TubeBatch& out) {
    out = detail::store4(tube_curve4(detail::load4(in), tube_pieces()));
}

}  // namespace rack
