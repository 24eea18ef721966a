/*
 * Wraps a compressor engine with three circuit characters that reshape the knee, attack and
 * release set by the user. Applying controls sends the engine a curve, then a set of detector
 * parameters, and keeps only the blend and circuit here. Mono and stereo processing both go
 * through one frame function, which runs the engine and blends its result, or returns the
 * sidechain while listening.
 */
#include "rack/modules/compressor.hpp"

#include <array>
#include <cmath>

#include "rack/filter_stage.hpp"
#include "read_control.hpp"

namespace rack {
namespace {

// The circuit enum's numeric value picks the row, so the table order must follow the enumerators.
struct CircuitRow {
    float knee_base_db;
    float attack_scale;
    float release_scale;
};

constexpr std::array<CircuitRow, 3> kCircuits{{{8.0f, 1.35f, 1.3f}, {4.5f, 0.9f, 0.95f}, {2.5f, 0.45f, 0.65f}}};

// Keeps NaN and infinity out of the engine, whose running state would otherwise take them in.
inline float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

}  // namespace

CompressorModule::CompressorModule(float sample_rate)
    : engine_(fx::new_compressor(module_sample_rate(sample_rate), fx::CompressorCurve{-20.0f, 4.0f, 10.0f, 120.0f, 6.0f, 0.0f})) {}

void CompressorModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    const float threshold = detail::read_clamped(values, row, "threshold", -45.0f, -4.0f);
    const float ratio = detail::read_clamped(values, row, "ratio", 1.2f, 12.0f);
    const float attack = detail::read_clamped(values, row, "attack", 1.0f, 80.0f);
    const float release = detail::read_clamped(values, row, "release", 20.0f, 500.0f);
    blend_ = detail::read_clamped(values, row, "blend", 0.0f, 1.0f);
    const float makeup = detail::read_clamped(values, row, "makeup", -6.0f, 18.0f);

    const int circuit = round_choice(control_value(values, row, "circuit"));
    // Any choice other than 0 or 2, including one out of range, becomes Vca, so the table index
    // stays valid.
    circuit_ = circuit == 0 ? CompressorCircuit::Opto : circuit == 2 ? CompressorCircuit::Fet : CompressorCircuit::Vca;
    const CircuitRow& c = kCircuits[static_cast<std::size_t>(circuit_)];

    // The lower bounds matter at the fast end: attack 1 times 0.45 is 0.45 and is raised to 0.5,
    // release 20 times 0.65 is 13 and is raised to 15. The largest products, 108 and 650, stay
    // under the upper bounds.
    const float effective_attack = std::clamp(attack * c.attack_scale, 0.5f, 120.0f);
    const float effective_release = std::clamp(release * c.release_scale, 15.0f, 800.0f);
    const float knee = control_value(values, row, "knee_scale") * c.knee_base_db;
    fx::set_compressor_curve(engine_, {threshold, ratio, effective_attack, effective_release, knee, makeup});

    // Read as stored: a key filter or range at its default arrives as 0, which the engine takes as off.
    fx::CompressorParameters p;
    p.high_pass_hz = control_value(values, row, "key_hp");
    p.low_pass_hz = control_value(values, row, "key_lp");
    p.rms_window_ms = control_value(values, row, "rms_time");
    p.rms_blend = control_value(values, row, "rms_mix");
    p.range_db = control_value(values, row, "range");
    p.hold_ms = control_value(values, row, "hold");
    p.adaptive_release = control_value(values, row, "program");
    p.link = control_value(values, row, "stereo_link");
    p.listen = switch_on(control_value(values, row, "listen")) ? 1 : 0;
    fx::set_compressor_parameters(engine_, p);

    // The stereo switch picks the detector's width: 1 detects each channel, 0 the mono average.
    engine_.detector_width.target = switch_on(control_value(values, row, "channels")) ? 1.0 : 0.0;
    // An engine that has not started takes the detector width at once; a running one only gets a
    // new target.
    if (engine_.started == 0) engine_.detector_width.current = engine_.detector_width.target;
}

std::pair<float, float> CompressorModule::process_frame(float left, float right) {
    const fx::CompressorFrameResult r = fx::process_compressor_frame(engine_, left, right);
    // The engine reports its detector input frame as the signal to blend.
    if (r.listen == 1.0f) return {r.sidechain_left, r.sidechain_right};
    // The blend is applied here, outside the engine, so it has no effect on the listen path above.
    return fx::compose_compressor_output(r.detector_left, r.detector_right, r, blend_);
}

void CompressorModule::process_mono(std::span<float> buffer) {
    for (float& sample : buffer) {
        const float x = finite_or_zero(sample);
        // Both engine inputs get the same sample, and the left result is kept.
        sample = process_frame(x, x).first;
    }
}

void CompressorModule::process_stereo(std::span<float> left, std::span<float> right) {
    // Samples beyond the shorter channel are left untouched.
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto [l, r] = process_frame(finite_or_zero(left[i]), finite_or_zero(right[i]));
        left[i] = l;
        right[i] = r;
    }
}

void CompressorModule::reset() { fx::reset_compressor(engine_); }

}  // namespace rack
