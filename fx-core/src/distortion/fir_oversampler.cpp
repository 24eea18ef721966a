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

// Sum of taps[k] * x[k] over the ring's newest `Taps` samples once `fresh` (oldest first) is
// pushed, read before it is: a vector load that overlaps a just-written sample would wait for the
// store to drain, so the fresh samples are shuffled in from registers instead. Eight lanes (two
// four-lane halves) so the sum vectorises without reassociation; lane k sums its taps in order.
template <std::size_t Taps, std::size_t N, std::size_t Fresh>
float dot_with_fresh(const std::array<float, Taps>& taps, const MirrorRing<N>& ring, const float (&fresh)[Fresh]) {
    static_assert(Taps % 8 == 0 && Taps <= N && (Fresh == 1 || Fresh == 2));
    const float* before = ring.newest_last();      // newest stored sample at N - 1
    const float* x = before + (N - Taps) + Fresh;  // the window after the push; its last Fresh are in `fresh`
    const float* t = taps.data();
    __m128 low = _mm_setzero_ps(), high = low;
    constexpr std::size_t kLast = Taps - 8;
    for (std::size_t i = 0; i < kLast; i += 8) {
        low = _mm_add_ps(low, _mm_mul_ps(_mm_loadu_ps(t + i), _mm_loadu_ps(x + i)));
        high = _mm_add_ps(high, _mm_mul_ps(_mm_loadu_ps(t + i + 4), _mm_loadu_ps(x + i + 4)));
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
    low = _mm_add_ps(low, _mm_mul_ps(_mm_loadu_ps(t + kLast), _mm_loadu_ps(x + kLast)));
    high = _mm_add_ps(high, _mm_mul_ps(_mm_loadu_ps(t + kLast + 4), newest));
    const __m128 sum = _mm_add_ps(low, high);  // lanes k + lanes k + 4
    const float s0 = _mm_cvtss_f32(sum);
    const float s1 = _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(1, 1, 1, 1)));
    const float s2 = _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(2, 2, 2, 2)));
    const float s3 = _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3)));
    return (s0 + s1) + (s2 + s3);
}

// The sample `age` steps back from the newest once `pushed` more samples have gone in.
template <std::size_t N>
float back_after(const MirrorRing<N>& ring, std::size_t age, std::size_t pushed) {
    return ring.newest_last()[N - 1 - age + pushed];
}

// One input, two outputs: the odd polyphase branch, then the centre tap's delayed input.
std::array<float, 2> interpolate_half_band(MirrorRing<32>& ring, float x, const FirCoefficients& c) {
    const std::array<float, 2> out{2.0f * dot_with_fresh(c.half_band_oldest_first, ring, {x}), back_after(ring, 11, 1)};
    ring.push(x);
    return out;
}

// Two inputs in a row through one interpolator: outputs of the first, then of the second.
std::array<float, 4> interpolate_half_band_twice(MirrorRing<32>& ring, float x0, float x1, const FirCoefficients& c) {
    const std::array<float, 4> out{2.0f * dot_with_fresh(c.half_band_oldest_first, ring, {x0}), back_after(ring, 11, 1),
                                   2.0f * dot_with_fresh(c.half_band_oldest_first, ring, {x0, x1}),
                                   back_after(ring, 11, 2)};
    ring.push(x0);
    ring.push(x1);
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

std::array<float, 4> upsample_four(FirOversampler& os, float x) {
    const FirCoefficients& c = fir_oversampler_coefficients();
    const auto pair = interpolate_half_band(os.interpolate_1x, x, c);
    return interpolate_half_band_twice(os.interpolate_2x, pair[0], pair[1], c);
}

// The half-band decimator, with y(m) the pair's first sample: 0.5 y(m - 23) + sum h(j) y(m - 2j).
// The taps are all first samples; y(m - 23) is the second sample of the pair eleven pairs back.
float downsample_four(FirOversampler& os, const std::array<float, 4>& y) {
    const FirCoefficients& c = fir_oversampler_coefficients();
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

void reset_fir_oversampler(FirOversampler& os) { os = FirOversampler{}; }

}  // namespace fx
