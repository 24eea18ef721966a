#include "fx/distortion/fir_oversampler.hpp"

#include <cmath>
#include <numbers>

#include <immintrin.h>

namespace fx {
namespace {

FirCoefficients build_coefficients() {
    FirCoefficients c;
    const double pi = std::numbers::pi;
    const double i0_8 = bessel_i0(8.0);
    for (int j = 0; j < 24; ++j) {
        const double e = 2.0 * j - 23.0;
        const double window = bessel_i0(8.0 * std::sqrt(1.0 - (e / 23.0) * (e / 23.0))) / i0_8;
        c.half_band[j] = static_cast<float>(std::sin(e * pi / 2.0) / (e * pi) * window);
    }
    const double i0_7 = bessel_i0(7.0);
    for (int n = 0; n < 79; ++n) {
        const double x = n - 39.0;
        const double sinc = x == 0.0 ? 0.435 : std::sin(0.435 * pi * x) / (pi * x);
        c.decimation[n] = static_cast<float>(sinc * bessel_i0(7.0 * std::sqrt(1.0 - (x / 39.0) * (x / 39.0))) / i0_7);
    }
    for (std::size_t k = 0; k < 24; ++k) c.half_band_oldest_first[k] = c.half_band[23 - k];
    for (std::size_t k = 1; k < 80; ++k) c.decimation_oldest_first[k] = c.decimation[79 - k];
    return c;
}

using Lanes4 = float __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));

// Loads through a reference, not a return value: eight-lane vectors cross no call boundary, so
// the baseline build's calling convention never meets them.
template <typename Lanes>
[[gnu::always_inline]] inline void load_lanes(Lanes& v, const float* p) {
    __builtin_memcpy(&v, p, sizeof v);
}

// Sum of taps[k] * x[k] over the ring's newest `Taps` samples once `fresh` (oldest first) is
// pushed, read before it is: a vector load that overlaps a just-written sample would wait for the
// store to drain, so the fresh samples are shuffled in from registers instead. Eight lanes so the
// sum vectorises without reassociation; lane k sums its taps in order, then lanes k and k + 4
// meet. The eight-lane vectors run as two four-lane halves.
template <std::size_t Taps, std::size_t N, std::size_t Fresh>
[[gnu::always_inline]] inline float dot_with_fresh(const std::array<float, Taps>& taps, const MirrorRing<N>& ring,
                                                   const float (&fresh)[Fresh]) {
    static_assert(Taps % 8 == 0 && Taps <= N && (Fresh == 1 || Fresh == 2));
    const float* before = ring.newest_last();      // newest stored sample at N - 1
    const float* x = before + (N - Taps) + Fresh;  // the window after the push; its last Fresh are in `fresh`
    const float* t = taps.data();
    Lanes8 sum{};
    constexpr std::size_t kLast = Taps - 8;
    Lanes8 tap, value;
    for (std::size_t i = 0; i < kLast; i += 8) {
        load_lanes(tap, t + i);
        load_lanes(value, x + i);
        sum += tap * value;
    }
    const __m128 stored = _mm_loadu_ps(before + N - 4);
    __m128 newest;
    if constexpr (Fresh == 1) {
        const __m128 joint = _mm_shuffle_ps(stored, _mm_set_ss(fresh[0]), _MM_SHUFFLE(0, 0, 3, 3));
        newest = _mm_shuffle_ps(stored, joint, _MM_SHUFFLE(2, 0, 2, 1));
    } else {
        const __m128 pair = _mm_unpacklo_ps(_mm_set_ss(fresh[0]), _mm_set_ss(fresh[1]));
        newest = _mm_shuffle_ps(stored, pair, _MM_SHUFFLE(1, 0, 3, 2));
    }
    Lanes4 older;
    load_lanes(older, x + kLast);
    load_lanes(tap, t + kLast);
    sum += tap * __builtin_shufflevector(older, static_cast<Lanes4>(newest), 0, 1, 2, 3, 4, 5, 6, 7);
    const Lanes4 half = __builtin_shufflevector(sum, sum, 0, 1, 2, 3) + __builtin_shufflevector(sum, sum, 4, 5, 6, 7);
    return (half[0] + half[1]) + (half[2] + half[3]);
}

// The sample `age` steps back from the newest once `pushed` more samples have gone in.
template <std::size_t N>
[[gnu::always_inline]] inline float back_after(const MirrorRing<N>& ring, std::size_t age, std::size_t pushed) {
    return ring.newest_last()[N - 1 - age + pushed];
}

// One input, two outputs: the odd polyphase branch, then the centre tap's delayed input.
[[gnu::always_inline]] inline std::array<float, 2> interpolate_half_band(MirrorRing<32>& ring, float x,
                                                                         const FirCoefficients& c) {
    const std::array<float, 2> out{2.0f * dot_with_fresh(c.half_band_oldest_first, ring, {x}), back_after(ring, 11, 1)};
    ring.push(x);
    return out;
}

// Two inputs in a row through one interpolator: outputs of the first, then of the second.
[[gnu::always_inline]] inline std::array<float, 4> interpolate_half_band_twice(MirrorRing<32>& ring, float x0, float x1,
                                                                               const FirCoefficients& c) {
    const std::array<float, 4> out{2.0f * dot_with_fresh(c.half_band_oldest_first, ring, {x0}), back_after(ring, 11, 1),
                                   2.0f * dot_with_fresh(c.half_band_oldest_first, ring, {x0, x1}),
                                   back_after(ring, 11, 2)};
    ring.push(x0);
    ring.push(x1);
    return out;
}

[[gnu::always_inline]] inline std::array<float, 4> upsample_with(FirOversampler& os, float x, const FirCoefficients& c) {
    const auto pair = interpolate_half_band(os.interpolate_1x, x, c);
    return interpolate_half_band_twice(os.interpolate_2x, pair[0], pair[1], c);
}

// The half-band decimator, with y(m) the pair's first sample: 0.5 y(m - 23) + sum h(j) y(m - 2j).
// The taps are all first samples; y(m - 23) is the second sample of the pair eleven pairs back.
[[gnu::always_inline]] inline float downsample_with(FirOversampler& os, const std::array<float, 4>& y,
                                                    const FirCoefficients& c) {
    const float first = 0.5f * back_after(os.decimate_4x_second, 11, 0) +
                        dot_with_fresh(c.half_band_oldest_first, os.decimate_4x_first, {y[0]});
    const float second = 0.5f * back_after(os.decimate_4x_second, 11, 1) +
                         dot_with_fresh(c.half_band_oldest_first, os.decimate_4x_first, {y[0], y[2]});
    os.decimate_4x_first.push(y[0]);
    os.decimate_4x_first.push(y[2]);
    os.decimate_4x_second.push(y[1]);
    os.decimate_4x_second.push(y[3]);
    const float out = dot_with_fresh(c.decimation_oldest_first, os.decimate_2x, {first, second});
    os.decimate_2x.push(first);
    os.decimate_2x.push(second);
    return out;
}

}  // namespace

double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 23; ++k) {
        const double factor = (x / 2.0) / k;
        term *= factor * factor;
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

const FirCoefficients& fir_oversampler_coefficients() {
    static const FirCoefficients coefficients = build_coefficients();
    return coefficients;
}

std::array<float, 4> upsample_four(FirOversampler& os, float x) { return upsample_with(os, x, *os.coefficients); }

// The four shaped samples back to one: the half-band decimator, then the 2x -> 1x decimator.
float downsample_four(FirOversampler& os, const std::array<float, 4>& y) {
    return downsample_with(os, y, *os.coefficients);
}

// A pair is made alike, so the left's taps serve both.
std::array<std::array<float, 4>, 2> upsample_four_pair(FirOversampler& left, FirOversampler& right, float x_left,
                                                       float x_right) {
    const FirCoefficients& c = *left.coefficients;
    return {upsample_with(left, x_left, c), upsample_with(right, x_right, c)};
}

std::array<float, 2> downsample_four_pair(FirOversampler& left, FirOversampler& right,
                                          const std::array<std::array<float, 4>, 2>& y) {
    const FirCoefficients& c = *left.coefficients;
    return {downsample_with(left, y[0], c), downsample_with(right, y[1], c)};
}

void reset_fir_oversampler(FirOversampler& os) { os = FirOversampler{}; }

}  // namespace fx
