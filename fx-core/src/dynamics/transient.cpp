/*
 * Changes the level of attacks and sustains separately by comparing a fast and a slow envelope
 * follower on each channel. Each frame updates the followers of both channels first, since linking
 * takes the larger of each pair, and then turns their relative difference into a gain in dB.
 * Because that difference is divided by the sum, the effect depends little on how loud the input
 * is.
 */
#include "fx/dynamics/transient.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/decibels.hpp"
#include "dsp/sample_rate.hpp"
#include "dsp/smoothing.hpp"
#include "fx/library_float.hpp"
#include "fx/one_pole.hpp"

namespace fx {
namespace {

enum Slot { AttackDb, SustainDb, FastMs, SlowMs, Link, LowCut, OutputDb, Mix };

float detector_coefficient(double ms, double fs) { return static_cast<float>(dsp::time_constant_coefficient_ms(ms, fs)); }

void derive(TransientShaper& n, const ParameterBlock<kTransientShaperParameters>& v, bool all) {
    const double fs = n.sample_rate;
    const auto changed = [&](std::size_t i) { return all || v[i] != n.values[i]; };
    if (changed(FastMs)) n.fast_coeff = detector_coefficient(v[FastMs], fs);
    if (changed(SlowMs)) n.slow_coeff = detector_coefficient(v[SlowMs], fs);
    if (changed(LowCut)) {
        // A coefficient of exactly 0 means the cut is off, and follow() tests for it.
        n.low_cut_coeff = v[LowCut] == 0.0 ? 0.0f : static_cast<float>(dsp::one_pole_lowpass_coefficient(v[LowCut], fs));
    }
    if (changed(OutputDb)) n.output_gain = db_gain_product_float(v[OutputDb]);
    n.values = v;
}

// |detector| after the optional low cut, into both followers.
void follow(TransientChannel& c, const TransientShaper& n, float x) {
    float d = x;
    if (n.low_cut_coeff != 0.0f) {
        c.low_pass = flush_subnormal(dsp::one_pole_step(c.low_pass, d, n.low_cut_coeff));
        // Taking away the low-passed part leaves a first-order high-pass for the followers; the
        // audio itself is not filtered.
        d -= c.low_pass;
    } else {
        // Cleared so that turning the cut on again does not start from an old value.
        c.low_pass = 0.0f;
    }
    c.fast = flush_subnormal(dsp::one_pole_step(c.fast, std::abs(d), n.fast_coeff));
    c.slow = flush_subnormal(dsp::one_pole_step(c.slow, std::abs(d), n.slow_coeff));
}

float transient_gain(const TransientShaper& n, const TransientChannel& c, float linked_fast, float linked_slow) {
    const float link = static_cast<float>(n.values[Link]);
    const float f = c.fast + link * (linked_fast - c.fast);
    const float s = c.slow + link * (linked_slow - c.slow);
    // The ratio reaches 1 or -1 when one follower is about three times the other, and is clamped
    // there. The 1e-4 prevents 0/0 in silence and draws very quiet signals toward no change.
    const float r = 2.0f * (f - s) / (s + f + 1e-4f);
    const float attack = std::clamp(r, 0.0f, 1.0f);
    const float sustain = std::clamp(-r, 0.0f, 1.0f);
    // At most one of the two shares is above 0. Followers at 0.2 and 0.1 give r of about 0.67, so
    // an attack setting of 6 adds about 4 dB.
    const double db = attack * n.values[AttackDb] + sustain * n.values[SustainDb];
    // Output gain is part of the shaped signal, so the dry share of the mix does not get it.
    return db_gain_product_float(db) * n.output_gain;
}

}  // namespace

TransientShaper new_transient_shaper(float sample_rate, std::span<const double> values) {
    TransientShaper node;
    node.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    // True derives every coefficient, since a new node has no earlier block to compare with.
    derive(node, initial_parameter_block<kTransientShaperParameters>(NodeKindCode::TransientShaper, values, "transient shaper"),
           true);
    return node;
}

void configure_transient_shaper(TransientShaper& node, const ParameterBlock<kTransientShaperParameters>& values) {
    if (same_parameter_block(values, node.values)) return;  // the common frame: nothing moved, nothing to sanitise
    derive(node, sanitize_parameter_block(NodeKindCode::TransientShaper, values, node.values), false);
}

std::pair<float, float> process_transient_frame(TransientShaper& node, float left, float right) {
    const std::array<float, 2> in = {std::isfinite(left) ? left : 0.0f, std::isfinite(right) ? right : 0.0f};
    for (std::size_t ch = 0; ch < 2; ++ch) follow(node.channels[ch], node, in[ch]);
    const float linked_fast = std::max(node.channels[0].fast, node.channels[1].fast);
    const float linked_slow = std::max(node.channels[0].slow, node.channels[1].slow);
    const float m = static_cast<float>(node.values[Mix]);
    std::array<float, 2> out = in;
    // At mix 0 the input is returned exactly, but the followers have already moved, so raising the
    // mix starts from current envelopes.
    if (m != 0.0f) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const float shaped = in[ch] * transient_gain(node, node.channels[ch], linked_fast, linked_slow);
            out[ch] = in[ch] * (1.0f - m) + shaped * m;
        }
    }
    return {out[0], out[1]};
}

// Empties the followers and the low-cut memory; parameters and coefficients stay.
void reset_transient_shaper(TransientShaper& node) { node.channels = {}; }

}  // namespace fx
