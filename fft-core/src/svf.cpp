/*
 * Turns a cutoff, a Q and an optional bell gain into the coefficients of a state variable filter.
 * Both setters sanitise their arguments and then share one update step, which skips the tangent
 * when the frequency is unchanged and does nothing when both values already match the state.
 */
#include "fft/svf.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/clamp.hpp"
#include "dsp/sample_rate.hpp"

namespace fft {
namespace {

void derive_coefficients(SvfState& s) {
    s.a1 = 1.0 / (1.0 + s.g * (s.g + s.k));
    s.a2 = s.g * s.a1;
    s.a3 = s.g * s.a2;
}

void apply(SvfState& s, double f, double k) {
    if (f == s.frequency && k == s.k) return;
    if (f != s.frequency) {
        s.frequency = f;
        s.g = std::tan(std::numbers::pi * f / s.sample_rate);
    }
    s.k = k;
    derive_coefficients(s);
}

double limit_frequency(const SvfState& s, double frequency) {
    // The upper limit is applied last; 0.45 of the rate keeps the tangent's argument below pi/2.
    // At 48000 Hz a request for 30000 becomes 21600.
    return std::min(0.45 * s.sample_rate, std::max(20.0, frequency));
}

}  // namespace

SvfState new_svf(float sample_rate) {
    SvfState s;
    s.sample_rate = dsp::sanitize_sample_rate_at_least(static_cast<double>(sample_rate), 8000.0);
    s.frequency = std::min(1000.0, 0.45 * s.sample_rate);
    s.k = 1.0;
    s.g = std::tan(std::numbers::pi * s.frequency / s.sample_rate);
    derive_coefficients(s);
    return s;
}

void set_svf(SvfState& state, double frequency, double q) {
    const double q_value = std::isfinite(q) ? q : 1.0;
    const double f = limit_frequency(state, std::isfinite(frequency) ? frequency : 1000.0);
    apply(state, f, 1.0 / dsp::clamp_ordered(q_value, 0.25, 32.0));
}

double set_svf_bell(SvfState& state, double frequency, double q, double gain_db) {
    const double f = limit_frequency(state, std::isfinite(frequency) ? frequency : 1000.0);
    const double q_value = dsp::sanitize_clamp(q, 1.0, 0.25, 32.0);
    const double gain = dsp::sanitize_clamp(gain_db, 0.0, -48.0, 48.0);
    // The square root of the linear gain: 6 dB gives about 1.413, and the function returns about
    // 0.995.
    const double a = std::pow(10.0, 0.025 * gain);
    apply(state, f, 1.0 / (q_value * a));
    return a * a - 1.0;
}

}  // namespace fft
