// The rack's shared tone-shaping blocks: a 32-bit Direct Form I biquad stage that clears itself
// when it overflows, a four-times oversampler of two cascaded half-band all-pass stages, and the
// small conventions every rack module uses to turn control values into coefficients.
//
//   rack::BiquadState hp;
//   auto c = fft::to_f32(fft::design_highpass_biquad(rack::capped_frequency(110.0, fs), fs, 0.707));
//   float y = rack::process_biquad_sample(hp, x, c);
//
//   rack::HalfbandOversampler os;
//   auto up = rack::upsample_four(os, x);       // four samples at 4x the rate, in time order
//   for (double& s : up) s = shape(s);
//   double out = rack::downsample_four(os, up);
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "fft/biquad.hpp"

namespace rack {

// x1, x2: the last two inputs; y1, y2: the last two outputs.
struct BiquadState {
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
    bool operator==(const BiquadState&) const = default;
};

// The step for an input known to be finite, as the input of every stage after the first in a
// cascade of these stages is. A NaN or overflowing output clears the state and gives 0, so one
// bad sample never latches the filter.
inline float process_biquad_finite(BiquadState& s, float x, const fft::BiquadCoefficientsF32& c) {
    const float y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    // One comparison catches both: it is false for a NaN and for an infinity.
    if (!(std::abs(y) <= std::numeric_limits<float>::max())) [[unlikely]] {
        s = {};
        return 0.0f;
    }
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Any input: a non-finite one counts as silence.
inline float process_biquad_sample(BiquadState& s, float x, const fft::BiquadCoefficientsF32& c) {
    return process_biquad_finite(s, std::isfinite(x) ? x : 0.0f, c);
}

// Branches A and B of one half-band stage side by side: section i keeps, for each branch (lane 0
// = A, lane 1 = B), its previous input and previous output. The two branches always run together,
// so they share one two-lane vector.
struct HalfbandStage {
    std::array<std::array<double, 2>, 4> input{};
    std::array<std::array<double, 2>, 4> output{};
    bool operator==(const HalfbandStage&) const = default;
};

struct HalfbandDownStage {
    HalfbandStage branches;
    double held = 0.0;  // branch B's result of the previous pair
    bool operator==(const HalfbandDownStage&) const = default;
};

// Two half-band stages up and two down. Not the saturation node's FIR oversampler: this one is a
// polyphase IIR pair, cheap and with phase shift, which the rack's drive curves tolerate.
struct HalfbandOversampler {
    HalfbandStage up1, up2;
    HalfbandDownStage down1, down2;
    bool operator==(const HalfbandOversampler&) const = default;
};

std::array<double, 4> upsample_four(HalfbandOversampler& os, double x);
double downsample_four(HalfbandOversampler& os, const std::array<double, 4>& t);

// The same over a run of samples, the state held in registers between them: `out` gets four
// values per input (in.size() inputs, or as many as out has room for), and the down side one
// value per four inputs. Each value is the per-sample functions' result rounded to float.
void upsample_four(HalfbandOversampler& os, std::span<const float> in, std::span<float> out);
void downsample_four(HalfbandOversampler& os, std::span<const float> in, std::span<float> out);

// ---- Conventions shared by the rack modules -------------------------------------------------

// A module's working rate: a non-finite rate counts as 48 kHz, and no rate runs below 8 kHz.
float module_sample_rate(float sample_rate);

// A requested filter frequency held below 0.45 * fs (never under 20 Hz) and above 10 Hz.
inline double capped_frequency(double frequency, double fs) {
    return std::min(std::max(0.45 * fs, 20.0), std::max(frequency, 10.0));
}

// 10^(dB / 20); a non-finite level gives unity.
inline float decibels_to_gain(float db) { return std::isfinite(db) ? std::pow(10.0f, db / 20.0f) : 1.0f; }

// One-pole smoothing for a time constant of `seconds`: 1 (no smoothing) when seconds * fs is not
// above 2^-23.
inline float smoothing_coefficient(float seconds, float fs) {
    const float samples = seconds * fs;
    return samples > 0x1p-23f ? 1.0f - std::exp(-1.0f / samples) : 1.0f;
}

// True when one step of the glide `current += (target - current) * coefficient` leaves current as
// it is; every later step then does too, so a block can run with the value held.
inline bool glide_settled(float current, float target, float coefficient) {
    return current + (target - current) * coefficient == current;
}

// Choice values round half away from zero and saturate to int; NaN becomes 0.
inline int round_choice(float value) {
    if (std::isnan(value)) return 0;
    const float r = std::round(value);
    if (r >= 2147483647.0f) return std::numeric_limits<int>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

inline bool switch_on(float value) { return value >= 0.5f; }

}  // namespace rack
