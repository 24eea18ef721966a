// The amp's tube curve over four values at once: the preamp evaluates it for the four
// oversampled values of a sample together, so the four share one vector.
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

inline detail::F4 tube_curve4(detail::F4 v) {
    using detail::splat;
    // Beyond 1e6 either side is flat to float precision; holding the argument there keeps the
    // powers in range (and turns a NaN into a finite value).
    const detail::F4 a = detail::min4(splat(1.15f) * v, splat(1.0e6f));
    const detail::F4 positive = a / detail::pow4(splat(1.0f) + detail::pow4(a, 1.45f), 0.6896551f);
    const detail::F4 b = detail::max4(splat(0.82f) * v, splat(-1.0e6f));
    const detail::F4 root = reinterpret_cast<detail::F4>(_mm_sqrt_ps(reinterpret_cast<__m128>(splat(1.0f) + b * b)));
    const detail::F4 negative = splat(1.08f) * b / root;
    return v >= splat(0.0f) ? positive : negative;
}

inline void tube_curve_batch(const TubeBatch& in, TubeBatch& out) { out = detail::store4(tube_curve4(detail::load4(in))); }

// T over `count` values in place (a multiple of 4). The values are independent, so the curve's
// long arithmetic chains of neighbouring groups overlap in the processor.
inline void tube_curve_span(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 4) {
        detail::F4 v;
        std::memcpy(&v, values + i, sizeof v);
        v = tube_curve4(v);
        std::memcpy(values + i, &v, sizeof v);
    }
}

}  // namespace rack
