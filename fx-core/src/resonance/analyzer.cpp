#include "fx/resonance/analyzer.hpp"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <numbers>

#include "fft/window.hpp"
#include "fx/one_pole.hpp"
#include "fx/resonance/suppressor.hpp"

namespace fx {
namespace {

// Q of the six sections of a 12th-order Butterworth low-pass: 1 / (2 cos((2k - 1) pi / 24)).
std::array<double, 6> butterworth12_q() {
    std::array<double, 6> q{};
    for (int k = 1; k <= 6; ++k) q[k - 1] = 1.0 / (2.0 * std::cos((2.0 * k - 1.0) * std::numbers::pi / 24.0));
    return q;
}

float anti_alias(std::array<fft::SvfState, 6>& cascade, float x) {
    double y = x;
    for (auto& s : cascade) {
        y = fft::step_svf(s, y).low;
        s.s1 = flush_subnormal(s.s1);
        s.s2 = flush_subnormal(s.s2);
    }
    return static_cast<float>(y);
}

void copy_windowed(ResonanceAnalyzer& a) {
    const std::uint64_t n = a.plan.size;
    const std::uint64_t copies = std::min(kResonanceCopiesPerFrame, n - a.fill_count);
    for (std::uint64_t j = 0; j < copies; ++j, ++a.fill_count) {
        const auto& frame = a.ring[(a.fill_start + a.fill_count) % (2 * n)];
        a.re[a.fill_count] = frame[0] * a.window[a.fill_count];
        a.im[a.fill_count] = frame[1] * a.window[a.fill_count];
    }
    a.last_copies = copies;
    if (a.fill_count == n) {
        a.state = ResonanceAnalyzerState::Transforming;
        a.cursor = {};
    }
}

// Splits the transform of left + i right into the two channels' spectra and keeps the louder.
// The frame that finishes a transform runs this, so it is one pass over two bins at a time, in
// lanes (the scalar operations in their order, lane by lane), with the running prefix sum
// carried along: its chain of additions overlaps the lanes' work.
void build_spectrum(ResonanceAnalyzer& a) {
    const std::uint64_t n = a.plan.size;
    const double scale = (2.0 / static_cast<double>(n)) * (2.0 / static_cast<double>(n));
    const float* re = a.re.data();
    const float* im = a.im.data();
    double* power = a.power.data();
    double* prefix = a.prefix.data();
    power[0] = 0.0;
    prefix[0] = 0.0;
    prefix[1] = 0.0;
    double running = 0.0;
    // x / 4 and x * 0.25 round alike (4 is a power of two).
    const __m128d quarter = _mm_set1_pd(0.25), lanes_scale = _mm_set1_pd(scale);
    const auto pair = [](const float* p) {
        // Two floats through __m64, which may alias them.
        return _mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)));
    };
    const auto reversed = [](__m128d v) { return _mm_shuffle_pd(v, v, 1); };
    std::uint64_t k = 1;
    for (; k + 1 <= n / 2; k += 2) {
        // Bins k and k + 1 against their mirrors n - k and n - k - 1.
        const __m128d zr = pair(re + k), zi = pair(im + k);
        const __m128d cr = reversed(pair(re + n - k - 1)), ci = reversed(pair(im + n - k - 1));
        const __m128d left = _mm_mul_pd(
            _mm_add_pd(_mm_mul_pd(_mm_add_pd(zr, cr), _mm_add_pd(zr, cr)), _mm_mul_pd(_mm_sub_pd(zi, ci), _mm_sub_pd(zi, ci))),
            quarter);
        const __m128d right = _mm_mul_pd(
            _mm_add_pd(_mm_mul_pd(_mm_add_pd(zi, ci), _mm_add_pd(zi, ci)), _mm_mul_pd(_mm_sub_pd(zr, cr), _mm_sub_pd(zr, cr))),
            quarter);
        // std::max(left, right) is "left < right ? right : left"; maxpd(right, left) selects alike.
        _mm_storeu_pd(power + k, _mm_mul_pd(_mm_max_pd(right, left), lanes_scale));
        running += power[k];
        prefix[k + 1] = running;
        running += power[k + 1];
        prefix[k + 2] = running;
    }
    for (; k <= n / 2; ++k) {
        const double zr = re[k], zi = im[k], cr = re[n - k], ci = im[n - k];
        const double left = ((zr + cr) * (zr + cr) + (zi - ci) * (zi - ci)) / 4.0;
        const double right = ((zi + ci) * (zi + ci) + (zr - cr) * (zr - cr)) / 4.0;
        power[k] = std::max(left, right) * scale;
        running += power[k];
        prefix[k + 1] = running;
    }
}

}  // namespace

ResonanceAnalyzer new_resonance_analyzer(const ResonancePlan& plan) {
    ResonanceAnalyzer a;
    a.plan = plan;
    const std::uint64_t n = plan.size;
    a.transform = fft::new_prepared_fft(n);
    a.ring.assign(2 * n, {0.0f, 0.0f});
    a.window.resize(n);
    fft::hann_window(n, 0, a.window);
    a.re.assign(n, 0.0f);
    a.im.assign(n, 0.0f);
    a.power.assign(n / 2 + 1, 0.0);
    a.prefix.assign(n / 2 + 2, 0.0);
    const auto q = butterworth12_q();
    for (auto& cascade : a.anti_alias) {
        for (std::size_t s = 0; s < 6; ++s) {
            cascade[s] = fft::new_svf(plan.sample_rate);
            fft::set_svf(cascade[s], 0.39 * plan.analysis_rate, q[s]);
        }
    }
    reset_resonance_analyzer(a);
    return a;
}

void reset_resonance_analyzer(ResonanceAnalyzer& a) {
    a.state = ResonanceAnalyzerState::Idle;
    a.fill_start = a.fill_count = 0;
    a.cursor = {};
    std::fill(a.ring.begin(), a.ring.end(), std::array<float, 2>{0.0f, 0.0f});
    a.write_position = 0;
    for (auto& cascade : a.anti_alias)
        for (auto& s : cascade) s.s1 = s.s2 = 0.0;
    a.decimation_counter = 0;
    a.hop_countdown = a.plan.size;
    a.last_copies = 0;
}

std::optional<ResonancePeaks> analyze_resonance_frame(ResonanceAnalyzer& a, float left, float right,
                                                      const ResonanceSettings& settings) {
    a.last_copies = 0;
    if (a.plan.decimation > 1) {
        left = anti_alias(a.anti_alias[0], left);
        right = anti_alias(a.anti_alias[1], right);
        if (++a.decimation_counter < a.plan.decimation) return std::nullopt;
        a.decimation_counter = 0;
    }
    const std::uint64_t n = a.plan.size;
    a.ring[a.write_position] = {left, right};
    a.write_position = (a.write_position + 1) % (2 * n);
    if (--a.hop_countdown == 0) {
        a.hop_countdown = n / 4;
        a.state = ResonanceAnalyzerState::Filling;
        a.fill_start = (a.write_position + n) % (2 * n);  // the oldest of the last N frames
        a.fill_count = 0;
    }
    if (a.state == ResonanceAnalyzerState::Filling) {
        copy_windowed(a);
        return std::nullopt;
    }
    if (a.state != ResonanceAnalyzerState::Transforming) return std::nullopt;
    if (!fft::fft_forward_slice(a.transform, a.re, a.im, a.cursor, kResonanceTransformBudget)) return std::nullopt;
    a.state = ResonanceAnalyzerState::Idle;
    build_spectrum(a);
    return find_resonance_peaks(a.power, a.prefix, a.plan.analysis_rate / static_cast<double>(n), settings);
}

}  // namespace fx
