/*
 * Turns frequency, gain and Q into the five coefficients of a second-order filter. The full
 * designers reject non-finite input, take the shared angle terms from `prepare`, then divide their
 * own polynomial by its leading term in `normalise`. `design_biquad` picks a designer from the
 * numeric type. The stage functions sit on top: they sanitise parameters, compare them with the
 * stored set and redesign only on a difference.
 */
#include "fft/biquad.hpp"

#include <cmath>
#include <numbers>

#include "dsp/clamp.hpp"
#include "dsp/sample_rate.hpp"

namespace fft {
namespace {

// Designers unpack this by position as `[alpha, c]`; both fields are doubles, so reordering them
// would still compile and silently swap the values.
struct Prepared {
    double alpha;
    double cos_w0;
};

// What every designer does before its own coefficients: hold the rate at 1 Hz or more, keep the
// frequency within max(1e-6 fs, 1e-4 Hz)..0.499 fs and Q within 1e-4..1e4, then derive
// alpha = sin(w0) / 2Q and cos(w0) from w0 = 2 pi f / fs.
Prepared prepare(double frequency, double sample_rate, double q) {
    const double fs = std::max(sample_rate, 1.0);
    // At 48000 Hz the limits are 0.048 and 23952 Hz. Staying strictly between 0 and half the rate
    // keeps sin(w0), and so alpha, positive.
    const double f = dsp::clamp_ordered(frequency, std::max(1e-6 * fs, 1e-4), 0.499 * fs);
    const double q_clamped = dsp::clamp_ordered(q, 1e-4, 1e4);
    const double w0 = 2.0 * std::numbers::pi * f / fs;
    return {std::sin(w0) / (2.0 * q_clamped), std::cos(w0)};
}

bool all_finite(double a, double b, double c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// Dividing by 40 instead of 20 gives the square root of the linear gain, as the designs apply it
// twice: 6 dB gives about 1.413, whose square is about 1.995.
double shelf_amplitude(double gain_db) {
    return std::pow(10.0, dsp::clamp_ordered(gain_db, -120.0, 120.0) / 40.0);
}

BiquadCoefficients normalise(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

BiquadCoefficients design_peaking_biquad(double frequency, double gain_db, double sample_rate, double q) {
    // Non-finite input yields the identity filter. The test precedes `prepare` because std::max
    // there would pass a NaN rate through.
    if (!all_finite(frequency, sample_rate, q) || !std::isfinite(gain_db)) return {};
    const auto [alpha, c] = prepare(frequency, sample_rate, q);
    const double a = shelf_amplitude(gain_db);
    // At w0 the response is (alpha * a) / (alpha / a) = a squared. At 0 dB a is 1, so numerator
    // and denominator match and the signal passes unchanged.
    return normalise(1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

BiquadCoefficients design_low_shelf_biquad(double frequency, double gain_db, double sample_rate, double q) {
    if (!all_finite(frequency, sample_rate, q) || !std::isfinite(gain_db)) return {};
    const auto [alpha, c] = prepare(frequency, sample_rate, q);
    const double a = shelf_amplitude(gain_db);
    const double k = 2.0 * std::sqrt(a) * alpha;
    // The coefficient sums give a gain of a squared at DC, and the alternating sums give 1 at half
    // the sample rate.
    return normalise(a * ((a + 1.0) - (a - 1.0) * c + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                     a * ((a + 1.0) - (a - 1.0) * c - k), (a + 1.0) + (a - 1.0) * c + k,
                     -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - k);
}

BiquadCoefficients design_high_shelf_biquad(double frequency, double gain_db, double sample_rate, double q) {
    if (!all_finite(frequency, sample_rate, q) || !std::isfinite(gain_db)) return {};
    const auto [alpha, c] = prepare(frequency, sample_rate, q);
    const double a = shelf_amplitude(gain_db);
    const double k = 2.0 * std::sqrt(a) * alpha;
    // The low shelf with the sign of c mirrored: gain is 1 at DC and a squared at half the sample
    // rate.
    return normalise(a * ((a + 1.0) + (a - 1.0) * c + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                     a * ((a + 1.0) + (a - 1.0) * c - k), (a + 1.0) - (a - 1.0) * c + k,
                     2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - k);
}

BiquadCoefficients design_lowpass_biquad(double frequency, double sample_rate, double q) {
    if (!all_finite(frequency, sample_rate, q)) return {};
    const auto [alpha, c] = prepare(frequency, sample_rate, q);
    // Numerator and denominator both sum to 2 - 2c, so DC gain is 1; the alternating numerator sum
    // is zero, which blocks half the sample rate.
    return normalise((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoefficients design_highpass_biquad(double frequency, double sample_rate, double q) {
    if (!all_finite(frequency, sample_rate, q)) return {};
    const auto [alpha, c] = prepare(frequency, sample_rate, q);
    return normalise((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoefficientsF32 design_peaking_biquad_f32(float frequency, float gain_db, float sample_rate, float q) {
    // The design runs in double precision and is rounded to float only at the end.
    return to_f32(design_peaking_biquad(frequency, gain_db, sample_rate, q));
}

BiquadCoefficientsF32 design_highpass_biquad_f32(float frequency, float sample_rate, float q) {
    return to_f32(design_highpass_biquad(frequency, sample_rate, q));
}

BiquadCoefficients design_biquad(const BiquadParams& params, double sample_rate) {
    // Types 3 and 4 ignore gain_db, so a non-finite gain does not turn them into the identity
    // here.
    switch (params.filter_type) {
        case 1: return design_low_shelf_biquad(params.frequency, params.gain_db, sample_rate, params.q);
        case 2: return design_high_shelf_biquad(params.frequency, params.gain_db, sample_rate, params.q);
        case 3: return design_lowpass_biquad(params.frequency, sample_rate, params.q);
        case 4: return design_highpass_biquad(params.frequency, sample_rate, params.q);
        default: return design_peaking_biquad(params.frequency, params.gain_db, sample_rate, params.q);
    }
}

namespace {

BiquadParams sanitize_stage_params(const BiquadParams& params, double fs) {
    BiquadParams p = params;
    // This ceiling is tighter than the designers' own: 21600 Hz instead of 23952 Hz at a 48000 Hz
    // rate.
    p.frequency = dsp::sanitize_clamp(params.frequency, 1000.0, 20.0, 0.45 * fs);
    p.gain_db = dsp::sanitize_clamp(params.gain_db, 0.0, -24.0, 24.0);
    p.q = dsp::sanitize_clamp(params.q, 0.707, 0.1, 24.0);
    return p;
}

// Expects sanitised parameters and stores them as the key that `update_biquad_stage` compares
// against.
void design_stage(BiquadStage& stage, const BiquadParams& p) {
    stage.coefficients = design_biquad(p, stage.sample_rate);
    stage.frequency = p.frequency;
    stage.gain_db = p.gain_db;
    stage.q = p.q;
    stage.filter_type = p.filter_type;
    ++stage.designs;
}

}  // namespace

BiquadStage new_biquad_stage(float sample_rate, const BiquadParams& params) {
    BiquadStage stage;
    // The rate must be set first, since both the frequency limit and the design read it.
    stage.sample_rate = dsp::sanitize_sample_rate(static_cast<double>(sample_rate));
    design_stage(stage, sanitize_stage_params(params, stage.sample_rate));
    return stage;
}

void update_biquad_stage(BiquadStage& stage, const BiquadParams& params) {
    const BiquadParams p = sanitize_stage_params(params, stage.sample_rate);
    // Comparing sanitised values means gains of 30 and then 40 dB, both held at 24, cause no
    // redesign. The type is compared raw, so going from 0 to 5 redesigns the same peaking filter.
    if (p.frequency == stage.frequency && p.gain_db == stage.gain_db && p.q == stage.q &&
        p.filter_type == stage.filter_type) {
        return;
    }
    design_stage(stage, p);
}

}  // namespace fft
