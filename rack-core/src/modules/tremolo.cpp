/*
 * Turns a low-frequency cosine into a per-sample volume cut for a stereo pair. The controls are
 * clamped and stored in the state first; processing then reads only that state and moves its phase
 * forward, so the wave carries on unbroken from one buffer to the next.
 */
#include "rack/modules/tremolo.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rack/filter_stage.hpp"
#include "read_control.hpp"

namespace rack {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// The wave from u = 0.5 - 0.5 cos(phase).
inline float shape_wave(std::int32_t shape, float u) {
    if (shape == 0) return std::pow(u, 1.45f);
    // The tanh is steepest at u = 2.5 / 6, about 0.417, and stays just inside the unit range: u =
    // 0 gives about 0.007 and u = 1 about 0.999.
    if (shape == 2) return 0.5f * std::tanh(6.0f * u - 2.5f) + 0.5f;
    return u;
}

}  // namespace

float tremolo_wave(std::int32_t shape, float phase) { return shape_wave(shape, 0.5f - 0.5f * std::cos(phase)); }

TremoloModule::TremoloModule(float sample_rate) { state_.rate = module_sample_rate(sample_rate); }

void TremoloModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    state_.speed = detail::read_clamped(values, row, "rate", 0.2f, 16.0f);
    state_.depth = detail::read_clamped(values, row, "depth", 0.0f, 1.0f);
    state_.pan = switch_on(control_value(values, row, "stereo"));
    state_.shape = round_choice(control_value(values, row, "shape"));
}

void TremoloModule::process_stereo(std::span<float> left, std::span<float> right) {
    TremoloState& s = state_;
    const std::size_t n = std::min(left.size(), right.size());
    const float step = kTwoPi * s.speed / s.rate;
    for (std::size_t i = 0; i < n; ++i) {
        // cos(phase + pi) = -cos(phase), so the panned side's u is 1 - u.
        const float u = 0.5f - 0.5f * std::cos(s.phase);
        const float left_gain = 1.0f - shape_wave(s.shape, u) * s.depth;
        const float right_gain = s.pan ? 1.0f - shape_wave(s.shape, 0.5f + 0.5f * std::cos(s.phase)) * s.depth : left_gain;
        // Wrapping keeps the phase below one turn, so the small step isn't lost to float rounding
        // on long runs.
        s.phase = std::fmod(s.phase + step, kTwoPi);
        left[i] = (std::isfinite(left[i]) ? left[i] : 0.0f) * left_gain;
        right[i] = (std::isfinite(right[i]) ? right[i] : 0.0f) * right_gain;
    }
}

}  // namespace rack
