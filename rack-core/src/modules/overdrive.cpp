/*
 * Distorts a mono signal with one of four circuit models. The input goes through a high-pass and a
 * mid peak, then an oversampled clipping curve, then a low-pass, and is finally blended with the
 * dry signal. Applying controls updates gains and blend on each call but designs the filters again
 * only when tone, tight or circuit has changed. The circuit and clip choices are turned into
 * template arguments, so each combination gets its own sample loop.
 */
#include "rack/modules/overdrive.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "fast_math.hpp"
#include "oversampled_run.hpp"
#include "read_control.hpp"

namespace rack {
namespace {

// Tight and tone each interpolate between their two frequencies, while the peak is fixed per
// circuit. The first row with tone 0.64 gives a low-pass at 5216 Hz.
struct CircuitRow {
    double tight_lo, tight_hi;
    double peak_hz, peak_db;
    double tone_lo, tone_hi;
};

constexpr std::array<CircuitRow, 4> kCircuits{{
    {68, 185, 780, 2.4, 2400, 6800},
    {92, 235, 1400, 2.6, 2800, 7600},
    {55, 150, 1000, 1.8, 2400, 7400},
    {45, 145, 550, -2.5, 1600, 5600},
}};

constexpr double kQ = 0.707;
constexpr double kPeakQ = 0.78;

using detail::F4;
using detail::splat;

// The asymmetric diode pair: the positive side clips harder and quieter than the negative.
inline F4 asym_curve(F4 v, const detail::CubicPieces& tanh) {
    // The choice is made separately for each lane. Both sides give 0 at v = 0, so the curve has no
    // jump there; large inputs approach 0.92 above and -1.05 below.
    const auto positive = v >= splat(0.0f);
    const F4 scale = positive ? splat(1.25f) : splat(0.85f);
    const F4 post = positive ? splat(0.92f) : splat(1.05f);
    return detail::tanh4(scale * v, tanh) * post;
}

// Each biased curve subtracts its idle value 0.92 * tanh(1.25 * bias), so silence stays silence.
constexpr float kIdle0 = 0.15937634f, kIdle1 = 0.20357619f, kIdle2 = 0.13697423f, kIdle3 = 0.3094655f;

inline F4 clamp4(F4 v, float limit) { return detail::min4(detail::max4(v, splat(-limit)), splat(limit)); }

// NaN on either side counts as changed, which lets a NaN in the cache force a redesign.
bool within(float cached, float value, float tolerance) {
    return !std::isnan(cached) && !std::isnan(value) && std::abs(value - cached) <= tolerance;
}

// Inlined so that a constant circuit and clip let the switch and the tests drop out of the sample
// loop. Circuits 2 and 3 use the asymmetric curve whatever the clip setting.
__attribute__((always_inline)) inline detail::F4 overdrive_curve4(std::uint8_t circuit, bool asymmetric, float g, F4 x,
                                                                   const detail::CubicPieces& tanh) {
    const auto asym = [&tanh](F4 v) { return asym_curve(v, tanh); };
    switch (circuit) {
        case 0: {
            const F4 y = asymmetric ? asym(splat(1.55f * g) * x + splat(0.14f)) - splat(kIdle0)
                                    : detail::tanh4(splat(1.55f * g) * x, tanh);
            // Part of the undistorted input is mixed back in and is not bounded by the tanh, so
            // the sum needs its own limit.
            return clamp4((splat(0.55f) * x + splat(0.65f) * y) * splat(1.35f), 2.2f);
        }
        case 1: {
            const F4 y = asymmetric ? asym(splat(1.75f * g) * x + splat(0.18f)) - splat(kIdle1)
                                    : detail::tanh4(splat(1.75f * g) * x, tanh);
            return clamp4((splat(0.5f) * x + splat(0.72f) * y) * splat(1.45f), 2.2f);
        }
        case 2: {
            const F4 y = asym(splat(1.25f * g) * x + splat(0.12f)) - splat(kIdle2);
            return (splat(0.46f) * x + splat(0.64f) * y) * splat(1.15f);
        }
        default: {
            const F4 y = asym(splat(2.1f * g) * x + splat(0.28f)) - splat(kIdle3);
            // No undistorted input is added here. The second tanh bounds the result to 0.85 either
            // way.
            return detail::tanh4(splat(2.8f) * y, tanh) * splat(0.85f);
        }
    }
}

}  // namespace

// Fills all four lanes with x and reads one back, so single values follow exactly the formula of
// the audio loop.
float overdrive_curve(std::uint8_t circuit, bool asymmetric, float g, float x) {
    return overdrive_curve4(circuit, asymmetric, g, splat(x), detail::tanh_pieces())[0];
}

OverdriveModule::OverdriveModule(float sample_rate) {
    detail::tanh_pieces();  // built on first use: here, never in the audio path
    state_.rate = module_sample_rate(sample_rate);
    design_filters(0.64f, 0.72f);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // The filters above are usable already, but NaN marks them as not matching any controls, so
    // the first apply_controls designs them again.
    state_.designed_tone = state_.designed_tight = state_.designed_circuit = nan;
}

// Reads the circuit from the state, so the caller must store a new circuit before calling this.
void OverdriveModule::design_filters(float tone, float tight) {
    OverdriveState& s = state_;
    const double fs = s.rate;
    // Keeps each filter below half the sample rate. At 8000 Hz the cap is 3600, which replaces the
    // second circuit's upper tone frequency of 7600.
    const double cap = std::max(0.45 * fs, 20.0);
    const CircuitRow& c = kCircuits[s.circuit];
    s.tight_hz = std::min(cap, std::max(10.0, c.tight_lo + tight * (c.tight_hi - c.tight_lo)));
    s.mid_hz = std::min(cap, c.peak_hz);
    s.tone_hz = std::min(cap, std::max(10.0, c.tone_lo + tone * (c.tone_hi - c.tone_lo)));
    s.tight_coefficients = fft::to_f32(fft::design_highpass_biquad(s.tight_hz, fs, kQ));
    s.mid_coefficients = fft::to_f32(fft::design_peaking_biquad(s.mid_hz, c.peak_db, fs, kPeakQ));
    s.tone_coefficients = fft::to_f32(fft::design_lowpass_biquad(s.tone_hz, fs, kQ));
    designs_ += 3;
}

void OverdriveModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    OverdriveState& s = state_;
    // The gains, blend and clip are taken before the early return below, because they change
    // without a filter design.
    s.drive_gain = decibels_to_gain(detail::read_clamped(values, row, "drive", 0.0f, 36.0f));
    s.level_gain = decibels_to_gain(detail::read_clamped(values, row, "level", -12.0f, 12.0f));
    s.blend = detail::read_clamped(values, row, "blend", 0.0f, 1.0f);
    const float tone = detail::read_clamped(values, row, "tone", 0.0f, 1.0f);
    const float tight = detail::read_clamped(values, row, "tight", 0.0f, 1.0f);
    s.asymmetric = control_value(values, row, "clip") < 0.5f;
    const float circuit = control_value(values, row, "circuit");
    // The tolerance is measured from the values of the last design, so a slow sweep still triggers
    // a redesign once it has moved far enough.
    if (within(s.designed_tone, tone, 0.0001f) && within(s.designed_tight, tight, 0.0001f) &&
        within(s.designed_circuit, circuit, 0.0001f))
        return;
    // The clamp keeps the circuit inside the table that design_filters indexes.
    s.circuit = static_cast<std::uint8_t>(std::clamp(round_choice(circuit), 0, 3));
    design_filters(tone, tight);
    s.designed_tone = tone;
    s.designed_tight = tight;
    s.designed_circuit = circuit;
}

void OverdriveModule::process_mono(std::span<float> buffer) {
    OverdriveState& s = state_;
    const detail::CubicPieces& tanh = detail::tanh_pieces();
    // Filter states in locals: the compiler cannot keep them in registers while it must assume
    // the buffer's stores may change them.
    BiquadState tight = s.tight, mid = s.mid, tone = s.tone;
    const fft::BiquadCoefficientsF32 tight_coefficients = s.tight_coefficients, mid_coefficients = s.mid_coefficients,
                                     tone_coefficients = s.tone_coefficients;
    const float drive_gain = s.drive_gain, level_gain = s.level_gain, blend = s.blend;
    // One loop per circuit and clip, so that the curve's choice is made once per block rather
    // than for every sample.
    const auto run = [&]<std::uint8_t kCircuit, bool kAsymmetric>() {
        detail::run_oversampled(
            buffer, s.oversampler,
            [&](float x, std::size_t) {
                // Tight comes before the mid peak, so low end is removed before the curve can
                // distort it.
                return process_biquad_finite(mid, process_biquad_finite(tight, x, tight_coefficients), mid_coefficients);
            },
            [&](F4 v, std::size_t) { return overdrive_curve4(kCircuit, kAsymmetric, drive_gain, v, tanh); },
            [&](float x, float d) {
                const float w = process_biquad_sample(tone, d, tone_coefficients);
                // The level acts on the distorted part alone: w 0.5, level gain 2, blend 0.5 and x
                // 0.2 give 0.5 + 0.1 = 0.6.
                return std::clamp(w * level_gain * blend + x * (1.0f - blend), -2.4f, 2.4f);
            });
    };
    // Turns the runtime clip flag into a template argument; the switch below does the same for the
    // circuit.
    const auto with_clip = [&]<std::uint8_t kCircuit>() {
        if (s.asymmetric) {
            run.template operator()<kCircuit, true>();
        } else {
            run.template operator()<kCircuit, false>();
        }
    };
    switch (s.circuit) {
        case 0: with_clip.template operator()<0>(); break;
        case 1: with_clip.template operator()<1>(); break;
        case 2: with_clip.template operator()<2>(); break;
        // The circuit is clamped to 0 to 3 when stored, so this case stands for 3 and matches the
        // default branch of the curve.
        default: with_clip.template operator()<3>(); break;
    }
    // The loop ran on copies, so the next block continues smoothly only if they are stored here.
    s.tight = tight;
    s.mid = mid;
    s.tone = tone;
}

// Clears the audio history only. The coefficients and the record of the last design stay, so
// unchanged controls cause no new design.
void OverdriveModule::reset() {
    state_.oversampler = {};
    state_.tight = state_.mid = state_.tone = {};
}

}  // namespace rack
