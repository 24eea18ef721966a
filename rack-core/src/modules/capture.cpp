#include "rack/modules/capture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "fast_math.hpp"
#include "halfband_lanes.hpp"
#include "oversampled_run.hpp"
#include "read_control.hpp"

namespace rack {
namespace {

struct CircuitRow {
    double high_pass_hz;
    double shelf_hz;
    float output_factor;
};

constexpr std::array<CircuitRow, 3> kCircuits{{{60, 2600, 1.4f}, {120, 2400, 1.5f}, {240, 3200, 1.3f}}};

constexpr double kQ = 0.707;

// tanh(1.2 * 0.18): the tube curve's idle value, subtracted so silence stays silent.
constexpr float kTubeIdle = 0.21270232f;

double shelf_gain_db(CaptureCircuit circuit, double u) {
    switch (circuit) {
        case CaptureCircuit::TapeWarmth: return (u - 0.5) * 10.0;
        case CaptureCircuit::TubeGrit: return (u - 0.5) * 12.0;
        case CaptureCircuit::TrebleBoost: break;
    }
    return 7.0 * u + 3.0;
}

}  // namespace

namespace {

// The tape's drive is held to +-15 first: beyond that the curve is 1 in float whatever the
// feedback adds, and the sum then stays inside the pieces' range, so the chain from one value to
// the next needs no holding (a NaN drive counts as -15). Four values at once, as the holding is
// no part of that chain.
inline detail::F4 hold_tape_drive(detail::F4 v) {
    return detail::min4(detail::max4(v, detail::splat(-15.0f)), detail::splat(15.0f));
}

// tanh(held + 0.14 * previous), the tape's step, for a drive already held.
inline float tape_step(float held, float previous, const detail::CubicPieces& tanh) {
    const float x = held + 0.14f * previous;
    const float a = std::abs(x);
    const float t = a < tanh.lowest() ? a : std::min(tanh.eval1(a), 1.0f);
    return std::copysign(t, x);
}

// The circuit's curve over four oversampled values in time order.
__attribute__((always_inline)) inline detail::F4 capture_curve4(CaptureCircuit circuit, detail::F4 v, float& tape,
                                                                const detail::CubicPieces& tanh) {
    using detail::F4;
    using detail::splat;
    switch (circuit) {
        case CaptureCircuit::TapeWarmth: {
            // Each value feeds back into the next, so the tape runs one value at a time.
            const F4 held = hold_tape_drive(v);
            F4 r;
            for (int i = 0; i < 4; ++i) r[i] = tape = tape_step(held[i], tape, tanh);
            return r;
        }
        case CaptureCircuit::TubeGrit: {
            const F4 biased = v + splat(0.18f);
            return detail::tanh4((biased >= splat(0.0f) ? splat(1.2f) : splat(0.85f)) * biased, tanh) - splat(kTubeIdle);
        }
        case CaptureCircuit::TrebleBoost: break;
    }
    const F4 c = detail::min4(detail::max4(v, splat(-1.8f)), splat(1.8f));
    return c - c * c * c / splat(9.72f);
}

}  // namespace

std::array<double, 4> capture_curve(CaptureCircuit circuit, std::array<double, 4> s, float& tape) {
    const detail::F4 v{static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]),
                       static_cast<float>(s[3])};
    const detail::F4 r = capture_curve4(circuit, v, tape, detail::tanh_pieces());
    return {r[0], r[1], r[2], r[3]};
}

CaptureModule::CaptureModule(float sample_rate) {
    detail::tanh_pieces();  // built on first use: here, never in the audio path
    CaptureState& s = state_;
    s.rate = module_sample_rate(sample_rate);
    const double h = std::max(0.45 * s.rate, 20.0);
    design(std::min(h, 80.0), std::min(h, 2800.0), 0.0);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    s.designed_tone = s.designed_circuit = nan;
}

void CaptureModule::design(double high_pass_hz, double shelf_hz, double shelf_db) {
    CaptureState& s = state_;
    s.high_pass_coefficients = fft::to_f32(fft::design_highpass_biquad(high_pass_hz, s.rate, kQ));
    s.shelf_coefficients = fft::to_f32(fft::design_high_shelf_biquad(shelf_hz, shelf_db, s.rate, kQ));
    s.high_pass_hz = high_pass_hz;
    s.shelf_hz = shelf_hz;
    s.shelf_db = shelf_db;
    designs_ += 2;
}

void CaptureModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    CaptureState& s = state_;
    s.drive_gain = decibels_to_gain(0.75f * detail::read_clamped(values, row, "gain", 0.0f, 36.0f));
    s.level_gain = decibels_to_gain(detail::read_clamped(values, row, "level", -12.0f, 12.0f));
    s.mix = detail::read_clamped(values, row, "mix", 0.0f, 1.0f);
    const float u = detail::read_clamped(values, row, "tone", 0.0f, 1.0f);
    const float circuit = control_value(values, row, "circuit");
    if (!std::isnan(s.designed_tone) && std::abs(u - s.designed_tone) <= 0.001f &&
        std::abs(circuit - s.designed_circuit) <= 0.1f)
        return;
    const int index = round_choice(circuit);
    s.circuit = index == 0 ? CaptureCircuit::TapeWarmth : index == 1 ? CaptureCircuit::TubeGrit : CaptureCircuit::TrebleBoost;
    const CircuitRow& c = kCircuits[static_cast<std::size_t>(s.circuit)];
    const double h = std::max(0.45 * s.rate, 20.0);
    design(std::min(h, c.high_pass_hz), std::min(h, c.shelf_hz), shelf_gain_db(s.circuit, u));
    s.designed_tone = u;
    s.designed_circuit = circuit;
}

void CaptureModule::process_tape(std::span<float> buffer) {
    CaptureState& s = state_;
    const float o = 1.0f / (0.25f * s.drive_gain + 1.0f);
    const float scale = kCircuits[static_cast<std::size_t>(CaptureCircuit::TapeWarmth)].output_factor * o;
    const float drive = s.drive_gain;
    const detail::CubicPieces& tanh = detail::tanh_pieces();
    BiquadState high_pass = s.high_pass, shelf = s.shelf;
    const fft::BiquadCoefficientsF32 high_pass_coefficients = s.high_pass_coefficients,
                                     shelf_coefficients = s.shelf_coefficients;
    const float level_gain = s.level_gain, mix = s.mix;
    float tape = s.tape;
    // Each oversampled value feeds the next through the tape, a serial chain of curve
    // evaluations. The down side runs in the same loop as the tape, so its work overlaps that
    // chain instead of waiting for it; the up side, with the drive and its holding, runs over the
    // chunk first, each half of the oversampler keeping its state in registers.
    const detail::F4 drive4 = detail::splat(drive), scale4 = detail::splat(scale);
    std::array<float, 4 * detail::kChunk> over;
    for (std::size_t start = 0; start < buffer.size(); start += detail::kChunk) {
        const std::span<float> chunk = buffer.subspan(start, std::min(detail::kChunk, buffer.size() - start));
        {
            detail::UpLanes up(s.oversampler);
            for (std::size_t i = 0; i < chunk.size(); ++i) {
                const float x = std::isfinite(chunk[i]) ? chunk[i] : 0.0f;
                up.run(process_biquad_finite(high_pass, x, high_pass_coefficients), &over[4 * i]);
                detail::F4 v;
                std::memcpy(&v, &over[4 * i], sizeof v);
                v = hold_tape_drive(v * drive4);
                std::memcpy(&over[4 * i], &v, sizeof v);
            }
            up.store_to(s.oversampler);
        }
        detail::DownLanes down(s.oversampler);
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            float* v = &over[4 * i];
            detail::F4 r;
            for (int j = 0; j < 4; ++j) r[j] = tape = tape_step(v[j], tape, tanh);
            r *= scale4;
            std::memcpy(v, &r, sizeof r);
            const float d = static_cast<float>(down.run(v));
            const float x = std::isfinite(chunk[i]) ? chunk[i] : 0.0f;
            const float y = process_biquad_sample(shelf, d, shelf_coefficients);
            chunk[i] = std::clamp(y * level_gain * mix + x * (1.0f - mix), -2.0f, 2.0f);
        }
        down.store_to(s.oversampler);
    }
    s.high_pass = high_pass;
    s.shelf = shelf;
    s.tape = tape;
}

void CaptureModule::process_mono(std::span<float> buffer) {
    CaptureState& s = state_;
    if (s.circuit == CaptureCircuit::TapeWarmth) {
        process_tape(buffer);
        return;
    }
    const float o = 1.0f / (0.25f * s.drive_gain + 1.0f);
    const detail::F4 scale = detail::splat(kCircuits[static_cast<std::size_t>(s.circuit)].output_factor * o);
    const detail::F4 drive = detail::splat(s.drive_gain);
    const detail::CubicPieces& tanh = detail::tanh_pieces();
    // States in locals: the compiler cannot keep them in registers while it must assume the
    // buffer's stores may change them.
    BiquadState high_pass = s.high_pass, shelf = s.shelf;
    const fft::BiquadCoefficientsF32 high_pass_coefficients = s.high_pass_coefficients,
                                     shelf_coefficients = s.shelf_coefficients;
    const float level_gain = s.level_gain, mix = s.mix;
    float tape = s.tape;
    // One loop per circuit, so that the curve's choice is made once per block.
    const auto run = [&]<CaptureCircuit kCircuit>() {
        detail::run_oversampled(
            buffer, s.oversampler,
            [&](float x, std::size_t) { return process_biquad_finite(high_pass, x, high_pass_coefficients); },
            [&](detail::F4 v, std::size_t) { return capture_curve4(kCircuit, v * drive, tape, tanh) * scale; },
            [&](float x, float d) {
                const float y = process_biquad_sample(shelf, d, shelf_coefficients);
                return std::clamp(y * level_gain * mix + x * (1.0f - mix), -2.0f, 2.0f);
            });
    };
    if (s.circuit == CaptureCircuit::TubeGrit) {
        run.template operator()<CaptureCircuit::TubeGrit>();
    } else {
        run.template operator()<CaptureCircuit::TrebleBoost>();
    }
    s.high_pass = high_pass;
    s.shelf = shelf;
    s.tape = tape;
}

void CaptureModule::reset() {
    state_.oversampler = {};
    state_.high_pass = state_.shelf = {};
    state_.tape = 0.0f;
}

}  // namespace rack
