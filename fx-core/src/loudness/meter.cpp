/*
 * Estimates the peak between samples by interpolating the signal at four quarter-sample phases and
 * taking the largest magnitude. A windowed-sinc filter of 25 taps per phase is built once per
 * meter; each later call stores one sample and evaluates the filters over the last 25. The result
 * covers just that window, so holding a maximum is left to the caller. The stereo entry point
 * picks an eight-lane or a four-lane path, and both update the histories alike.
 */
#include "fx/loudness/meter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <immintrin.h>

#include "cpu_features.hpp"

namespace fx {

TruePeakMeter new_true_peak_meter() {
    TruePeakMeter m;
    const double pi = std::numbers::pi;
    for (int p = 0; p < 4; ++p) {
        double sum = 0.0;
        for (int t = 0; t < 25; ++t) {
            // In phase 0, x is a whole number and the sinc is practically zero except at tap 12,
            // so that phase passes the middle sample nearly unchanged.
            const double x = t - 12 + p / 4.0;
            const double sinc = std::abs(x) < 1e-8 ? 1.0 : std::sin(pi * x) / (pi * x);
            // A Hann window: 0 at taps 0 and 24, 1 at tap 12.
            const double window = 0.5 - 0.5 * std::cos(2.0 * pi * t / 24.0);
            m.coefficients[t][p] = static_cast<float>(sinc * window);
            sum += m.coefficients[t][p];
        }
        // Scaling each phase to a sum of 1 lets a constant input through at its own level; the
        // test avoids dividing by a sum near zero.
        if (std::abs(sum) > 1e-9) {
            for (int t = 0; t < 25; ++t) m.coefficients[t][p] = static_cast<float>(m.coefficients[t][p] / sum);
        }
    }
    return m;
}

float process_true_peak_meter_sample(TruePeakMeter& m, float x) {
    // Each sample is stored twice, 25 apart, so the last 25 lie in one unbroken run. Writing at
    // position 3 also fills 28; the position becomes 4, and the run from 4 to 28 ends with the
    // newest.
    m.history[m.position] = x;
    m.history[m.position + 25] = x;
    m.position = (m.position + 1) % 25;
    const float* samples = m.history.data() + m.position;  // oldest first
    // The four phases run in the four lanes of one vector.
    using Lanes = float __attribute__((vector_size(16)));
    // Two partial sums (even and odd taps) halve the dependency chain.
    auto row = [&](int t) {
        Lanes c;
        std::memcpy(&c, m.coefficients[t].data(), sizeof c);
        return c * samples[t];
    };
    Lanes even{}, odd{};
    for (int t = 0; t < 24; t += 2) {
        even += row(t);
        odd += row(t + 1);
    }
    // The number of taps is odd, so the last one joins the even sum outside the loop.
    even += row(24);
    const Lanes acc = even + odd;
    float peak = 0.0f;
    // std::max keeps its first argument when the second is NaN, so a NaN phase is ignored.
    for (int p = 0; p < 4; ++p) peak = std::max(peak, std::abs(acc[p]));
    return peak;
}

namespace {

// One tap's coefficients times each channel's sample: left in the low four lanes, right above.
__attribute__((target("avx2"))) inline __m256 stereo_row(const std::array<float, 4>& left, const std::array<float, 4>& right,
                                                         float l, float r) {
    // The set intrinsic takes the high half first, hence right before left.
    const __m256 c = _mm256_set_m128(_mm_loadu_ps(right.data()), _mm_loadu_ps(left.data()));
    return _mm256_mul_ps(c, _mm256_set_m128(_mm_set1_ps(r), _mm_set1_ps(l)));
}

// Both channels' phases in the eight lanes of one register: the same multiplies and adds, in the
// same order, as the four-lane form runs per channel.
__attribute__((target("avx2"))) std::pair<float, float> process_stereo_avx2(TruePeakMeter& left, TruePeakMeter& right,
                                                                            float l, float r) {
    for (auto [m, x] : {std::pair{&left, l}, std::pair{&right, r}}) {
        m->history[m->position] = x;
        m->history[m->position + 25] = x;
        m->position = (m->position + 1) % 25;
    }
    const float* ls = left.history.data() + left.position;
    const float* rs = right.history.data() + right.position;
    // The lambda is a function of its own, so it needs the target attribute itself to use AVX2
    // intrinsics.
    const auto row = [&](int t) __attribute__((target("avx2"))) {
        return stereo_row(left.coefficients[t], right.coefficients[t], ls[t], rs[t]);
    };
    __m256 even = _mm256_setzero_ps(), odd = even;
    for (int t = 0; t < 24; t += 2) {
        even = _mm256_add_ps(even, row(t));
        odd = _mm256_add_ps(odd, row(t + 1));
    }
    even = _mm256_add_ps(even, row(24));
    // Clearing the sign bit gives the absolute value.
    const __m256 acc = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_add_ps(even, odd));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, acc);
    // Clears the upper register halves, which avoids a slowdown when SSE code follows.
    _mm256_zeroupper();
    float peaks[2] = {0.0f, 0.0f};
    for (int ch = 0; ch < 2; ++ch) {
        for (int p = 0; p < 4; ++p) peaks[ch] = std::max(peaks[ch], lanes[4 * ch + p]);
    }
    return {peaks[0], peaks[1]};
}

}  // namespace

std::pair<float, float> process_true_peak_meter_pair(TruePeakMeter& left, TruePeakMeter& right, float l, float r) {
    if (cpu_has_avx2()) return process_stereo_avx2(left, right, l, r);
    return {process_true_peak_meter_sample(left, l), process_true_peak_meter_sample(right, r)};
}

// The coefficients stay, as they do not depend on the signal.
void clear_true_peak_meter(TruePeakMeter& meter) {
    meter.history.fill(0.0f);
    meter.position = 0;
}

}  // namespace fx
