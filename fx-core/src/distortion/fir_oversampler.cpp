#include "fx/distortion/fir_oversampler.hpp"

#include <cmath>
#include <numbers>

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

// Sum of taps[k] * ring[k] over the ring's newest `Taps` samples, oldest first. Eight lanes so
// the sum vectorises without reassociation the compiler may not do on its own.
template <std::size_t Taps, std::size_t N>
float dot_oldest_first(const std::array<float, Taps>& taps, const MirrorRing<N>& ring) {
    static_assert(Taps % 8 == 0 && Taps <= N);
    const float* x = ring.newest_last() + (N - Taps);
    std::array<float, 8> lanes{};
    for (std::size_t i = 0; i < Taps; i += 8) {
        for (std::size_t k = 0; k < 8; ++k) lanes[k] += taps[i + k] * x[i + k];
    }
    return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
}

template <std::size_t N>
float back(const MirrorRing<N>& ring, std::size_t age) {
    return ring.newest_last()[N - 1 - age];
}

// One input, two outputs: the odd polyphase branch, then the centre tap's delayed input.
std::array<float, 2> interpolate_half_band(MirrorRing<32>& ring, float x, const FirCoefficients& c) {
    ring.push(x);
    return {2.0f * dot_oldest_first(c.half_band_oldest_first, ring), back(ring, 11)};
}

// With y(m) the pair's first sample: 0.5 y(m - 23) + sum h(j) y(m - 2j). The taps are all first
// samples; y(m - 23) is the second sample of the pair eleven pairs back.
float decimate_half_band(FirOversampler& os, float first, float second, const FirCoefficients& c) {
    os.decimate_4x_first.push(first);
    const float y = 0.5f * back(os.decimate_4x_second, 11) + dot_oldest_first(c.half_band_oldest_first, os.decimate_4x_first);
    os.decimate_4x_second.push(second);
    return y;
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
    const auto a = interpolate_half_band(os.interpolate_2x, pair[0], c);
    const auto b = interpolate_half_band(os.interpolate_2x, pair[1], c);
    return {a[0], a[1], b[0], b[1]};
}

float downsample_four(FirOversampler& os, const std::array<float, 4>& y) {
    const FirCoefficients& c = fir_oversampler_coefficients();
    const float first = decimate_half_band(os, y[0], y[1], c);
    const float second = decimate_half_band(os, y[2], y[3], c);
    os.decimate_2x.push(first);
    os.decimate_2x.push(second);
    return dot_oldest_first(c.decimation_oldest_first, os.decimate_2x);
}

void reset_fir_oversampler(FirOversampler& os) { os = FirOversampler{}; }

}  // namespace fx
