/*
 * Mixes the input with a copy of itself whose short delay is swept by a sine LFO, one ring per
 * channel. In each frame the tap is read before the new sample is pushed; the pushed sample is the
 * input plus low-passed feedback from that same tap. The right channel's LFO runs at a fixed phase
 * offset from the left's. Delay, depth and mix are taken straight from the parameter block, while
 * the low-pass coefficient and the phase offset are derived when their entries change.
 */
#include "fx/spatial/flanger.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "cut_coefficients.hpp"
#include "checked_rings.hpp"
#include "dsp/sample_rate.hpp"

namespace fx {
namespace {

enum Param : std::size_t { kRate, kBaseMs, kDepthMs, kFeedback, kLowpass, kRightPhase, kInvert, kMix };

constexpr double kRingMs = 20.0;

void apply_block(Flanger& node, const ParameterBlock<kFlangerParameters>& next) {
    const auto& old = node.values;
    if (!(next[kLowpass] == old[kLowpass])) node.lowpass_coeff = open_lowpass_coefficient(next[kLowpass], node.sample_rate);
    // The sine and cosine of the offset are stored so that the frame loop needs no further
    // trigonometry for the right channel.
    if (!(next[kRightPhase] == old[kRightPhase])) {
        const double phi = next[kRightPhase] * std::numbers::pi / 180.0;
        node.sin_phase = std::sin(phi);
        node.cos_phase = std::cos(phi);
    }
    node.values = next;
}

}  // namespace

Flanger new_flanger(float sample_rate, const HistoryPlan& plan, std::span<const double> values) {
    const double fs = dsp::sanitize_sample_rate(static_cast<double>(sample_rate));
    Flanger node;
    node.rings = new_checked_ring_pair(plan, kRingMs, fs, "flanger rings hold 20 ms at the sample rate");
    node.sample_rate = fs;
    // NaN differs from any value, so the first apply_block computes all derived values; it needs
    // the sample rate set above.
    node.values.fill(std::numeric_limits<double>::quiet_NaN());
    apply_block(node, initial_parameter_block<kFlangerParameters>(NodeKindCode::Flanger, values, "flanger"));
    return node;
}

void configure_flanger(Flanger& node, const ParameterBlock<kFlangerParameters>& values) {
    if (same_parameter_block(values, node.values)) return;
    apply_block(node, sanitize_parameter_block(NodeKindCode::Flanger, values, node.values));
}

// Parameters and their derived values stay; only audio history, filter state and LFO position
// start over.
void reset_flanger(Flanger& node) {
    for (auto& ring : node.rings) clear_history(ring);
    node.lowpass_state = {};
    node.lfo_phase = 0.0;
}

std::pair<float, float> process_flanger_frame(Flanger& node, float left, float right) {
    const auto& v = node.values;
    const double fs = node.sample_rate;
    const double base = v[kBaseMs] * fs * 0.001;
    // The tap never comes closer than 2 samples, where the cubic reader still has its history.
    const double depth = std::max(0.0, std::min(v[kDepthMs] * fs * 0.001, base - 2.0));
    const double theta = 2.0 * std::numbers::pi * node.lfo_phase;
    node.lfo_phase += v[kRate] / fs;
    // One subtraction is enough as long as the rate stays below the sample rate.
    if (node.lfo_phase >= 1.0) node.lfo_phase -= 1.0;
    const double s = std::sin(theta);
    // The sum rule for sin(theta + phi): at 90 degrees the right channel gets cos(theta).
    const std::array<double, 2> lfo = {s, s * node.cos_phase + std::cos(theta) * node.sin_phase};
    const std::array<float, 2> in = {left, right};
    const float polarity = v[kInvert] >= 0.5 ? -1.0f : 1.0f;
    const auto feedback = static_cast<float>(v[kFeedback]);
    std::array<float, 2> wet{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        HistoryBuffer& ring = node.rings[ch];
        // At 48 kHz a base of 1 ms is 48 samples; a depth of 5 ms, 240 samples, is cut to 46, and
        // the tap sweeps from 2 to 94.
        const double d = base + lfo[ch] * depth;
        // The polarity flips the wet output alone; the feedback below keeps its sign.
        wet[ch] = read_history_cubic(ring, d).first * polarity;
        const float fb = read_history_linear(ring, d);
        float& state = node.lowpass_state[ch];
        state = flush_subnormal(state + node.lowpass_coeff * (fb - state));
        push_history_sample(ring, state * feedback + in[ch]);
    }
    const double mix = v[kMix];
    // Tested only after the rings and the LFO have moved on, so raising the mix later finds
    // current history.
    if (mix == 0.0) return {left, right};
    return {static_cast<float>(left * (1.0 - mix) + wet[0] * mix), static_cast<float>(right * (1.0 - mix) + wet[1] * mix)};
}

}  // namespace fx
