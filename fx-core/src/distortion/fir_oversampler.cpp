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
    return c;
}

// Newest-first taps: sum of taps[j] * ring[newest - step * j].
template <std::size_t Taps, std::size_t N>
float dot_newest_first(const std::array<float, Taps>& taps, const MirrorRing<N>& ring, std::size_t step) {
    const float* newest = ring.newest_last() + (N - 1);
    float sum = 0.0f;
    for (std::size_t j = 0; j < Taps; ++j) sum += taps[j] * newest[-static_cast<std::ptrdiff_t>(step * j)];
    return sum;
}

template <std::size_t N>
float back(const MirrorRing<N>& ring, std::size_t age) {
    return ring.newest_last()[N - 1 - age];
}

// One input, two outputs: the odd polyphase branch, then the centre tap's delayed input.
std::array<float, 2> interpolate_half_band(MirrorRing<32>& ring, float x, const FirCoefficients& c) {
    ring.push(x);
    return {2.0f * dot_newest_first(c.half_band, ring, 1), back(ring, 11)};
}

float decimate_half_band(MirrorRing<64>& ring, float first, float second, const FirCoefficients& c) {
    ring.push(first);
    const float y = 0.5f * back(ring, 23) + dot_newest_first(c.half_band, ring, 2);
    ring.push(second);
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
    const float first = decimate_half_band(os.decimate_4x, y[0], y[1], c);
    const float second = decimate_half_band(os.decimate_4x, y[2], y[3], c);
    os.decimate_2x.push(first);
    os.decimate_2x.push(second);
    return dot_newest_first(c.decimation, os.decimate_2x, 1);
}

void reset_fir_oversampler(FirOversampler& os) { os = FirOversampler{}; }

}  // namespace fx
