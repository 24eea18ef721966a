/*
 * Runs one bell equaliser per channel whose gain follows the level in the bell's own band. In each
 * frame both detectors run first, each moving its channel's amount in dB, because linking needs
 * the two results; the amounts then become bell gains, the equalisers are redesigned, and only
 * then do they filter. Coefficients are shared by both channels and derived when a parameter
 * changes, with attack and release put off until they are needed.
 */
#include "fx/dynamics/dynamic_eq.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/sample_rate.hpp"
#include "fx/multiband/crossover.hpp"
#include "fx/one_pole.hpp"
#include "fx/smoothing.hpp"

namespace fx {
namespace {

enum Param : std::size_t {
    kFrequency, kQ, kStaticGain, kRange, kThreshold, kRatio, kKnee, kAttack, kRelease, kBlend, kRmsTime, kLink, kListen,
};

float ms_coeff(double ms, double fs) { return static_cast<float>(smoothing_coefficient(ms, fs)); }


void flush_states(fft::SvfState& s) {
    s.s1 = flush_subnormal(s.s1);
    s.s2 = flush_subnormal(s.s2);
}

// Derives what differs between next and the stored block. On a fresh node the stored values are
// NaN, which differs from everything, so all of it is derived. The old block is a reference to
// node.values, so the assignment has to come last.
void apply_block(DynamicEq& node, const ParameterBlock<kDynamicEqParameters>& next) {
    const auto& old = node.values;
    const double fs = node.sample_rate;
    if (next[kFrequency] != old[kFrequency] || next[kQ] != old[kQ]) {
        // Both channels and both filter kinds share one tangent: the equalisers take the
        // detector's design, and each frame's bell setter finds its frequency already in place
        // (it sets the damping of the frame's gain before the equaliser runs).
        auto& [left, right] = node.channels;
        fft::set_svf(left.detector, next[kFrequency], next[kQ]);
        copy_svf_design(left.detector, left.equaliser);
        copy_svf_design(left.detector, right.detector);
        copy_svf_design(left.detector, right.equaliser);
    }
    // Decibels of gain change per decibel over the threshold: ratio 4 gives 0.75, ratio 1 gives 0
    // and makes detect() skip its level curve.
    if (next[kRatio] != old[kRatio]) node.slope = static_cast<float>(1.0 - 1.0 / next[kRatio]);
    // Derived when an amount first moves that way: a gliding time costs nothing while both
    // channels' amounts move the other way.
    if (next[kAttack] != old[kAttack]) node.attack_stale = true;
    if (next[kRelease] != old[kRelease]) node.release_stale = true;
    if (next[kRmsTime] != old[kRmsTime]) node.rms_coeff = ms_coeff(next[kRmsTime], fs);
    node.values = next;
}

// Runs the detector on x; returns the band signal u and moves the channel's amount.
double detect(DynamicEq& node, DynamicEqChannel& c, double x) {
    const auto& v = node.values;
    const double u = fft::step_svf(c.detector, x).band * c.detector.k;
    c.mean_square = flush_subnormal(c.mean_square + node.rms_coeff * (u * u - c.mean_square));
    const double blend = v[kBlend];
    // With blend at 0 the square root is skipped, but the mean square above is still updated, so
    // raising blend later starts from a current value.
    double level = blend == 0.0 ? std::abs(u) : std::abs(u) + blend * (std::sqrt(c.mean_square) - std::abs(u));
    // The floor of 1e-6 is -120 dB and keeps the logarithm below away from zero.
    level = std::max(level, 1e-6);
    double target = 0.0;
    const double range = v[kRange];
    // With no range or no slope the target stays 0 and the logarithm is saved, while the amount
    // still releases toward 0.
    if (range != 0.0 && node.slope != 0.0f) {
        double h = 20.0 * std::log10(level) - v[kThreshold];
        const double knee = v[kKnee], half = knee / 2.0;
        // The quadratic meets both straight parts at the knee's edges. With slope 0.75 and knee 6,
        // h = -3 gives 0, h = 0 gives 0.5625 and h = 3 gives 2.25, which is again slope times h.
        if (knee > 0.0 && std::abs(h) < half) h = node.slope * (h + half) * (h + half) / (2.0 * knee);
        else if (h > 0.0) h = node.slope * h;
        else h = 0.0;
        // The target is a size without sign; bell_gain_db() decides between boost and cut.
        target = std::min(std::abs(range), h);
    }
    const float t = static_cast<float>(target);
    const bool rising = t > c.amount;
    // The flags and coefficients belong to the node, so the first channel to move this way derives
    // the value for both.
    if (rising && node.attack_stale) {
        node.attack_coeff = ms_coeff(v[kAttack], node.sample_rate);
        node.attack_stale = false;
    } else if (!rising && node.release_stale) {
        node.release_coeff = ms_coeff(v[kRelease], node.sample_rate);
        node.release_stale = false;
    }
    c.amount = flush_subnormal(c.amount + (rising ? node.attack_coeff : node.release_coeff) * (t - c.amount));
    // The states can decay into subnormals during silence, so the flush is limited to zero input.
    if (x == 0.0) flush_states(c.detector);
    return u;
}

// Blends the channel's amount toward the linked one and adds it to the static gain with the sign
// of the range: static 2, range -6 and amount 4 give -2 dB. The amount is limited again here
// because it may still be releasing from a wider range that was set before.
double bell_gain_db(const DynamicEq& node, float amount, float linked) {
    const auto& v = node.values;
    const double a = amount + v[kLink] * (linked - amount);
    const double range = v[kRange];
    const double sign = range > 0.0 ? 1.0 : (range < 0.0 ? -1.0 : 0.0);
    return v[kStaticGain] + sign * std::min(std::abs(range), a);
}

// Adds the scaled band to the dry sample, so a factor of 0 passes x unchanged while the filter
// keeps running. Listen then fades from the equalised signal to the detector's band u.
float equalise(DynamicEq& node, DynamicEqChannel& c, double x, double u, double factor) {
    const double band = fft::step_svf(c.equaliser, x).band;
    if (x == 0.0) flush_states(c.equaliser);
    double y = x + factor * (band * c.equaliser.k);
    y += node.values[kListen] * (u - y);
    return static_cast<float>(y);
}

}  // namespace

DynamicEq new_dynamic_eq(float sample_rate, std::span<const double> values) {
    DynamicEq node;
    node.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    for (auto& c : node.channels) c = {fft::new_svf(node.sample_rate), fft::new_svf(node.sample_rate)};
    // NaN makes every comparison in apply_block() report a change, which also marks attack and
    // release as stale.
    node.values.fill(std::numeric_limits<double>::quiet_NaN());
    apply_block(node, initial_parameter_block<kDynamicEqParameters>(NodeKindCode::DynamicEq, values, "dynamic EQ"));
    return node;
}

void configure_dynamic_eq(DynamicEq& node, const ParameterBlock<kDynamicEqParameters>& values) {
    if (same_parameter_block(values, node.values)) return;  // the graph hands over an unchanged block every frame
    apply_block(node, sanitize_parameter_block(NodeKindCode::DynamicEq, values, node.values));
}

// Clears filter memory, mean squares and amounts. Designs, coefficients and stale flags stay valid
// because they depend on parameters alone.
void reset_dynamic_eq(DynamicEq& node) {
    for (auto& c : node.channels) {
        c.detector.s1 = c.detector.s2 = c.equaliser.s1 = c.equaliser.s2 = 0.0;
        c.mean_square = 0.0;
        c.amount = 0.0f;
    }
}

std::pair<float, float> process_dynamic_eq_frame(DynamicEq& node, float left, float right) {
    auto& [cl, cr] = node.channels;
    const double ul = detect(node, cl, left);
    const double ur = detect(node, cr, right);
    const float linked = std::max(cl.amount, cr.amount);
    const auto& v = node.values;
    const double gain_left = bell_gain_db(node, cl.amount, linked);
    const double gain_right = bell_gain_db(node, cr.amount, linked);
    const double factor_left = fft::set_svf_bell(cl.equaliser, v[kFrequency], v[kQ], gain_left);
    double factor_right = factor_left;
    // Frequency and Q are common to both channels, so equal gains mean equal designs, and
    // factor_right can keep the left value.
    if (gain_right == gain_left) {
        copy_svf_design(cl.equaliser, cr.equaliser);  // linked channels: one design
    } else {
        factor_right = fft::set_svf_bell(cr.equaliser, v[kFrequency], v[kQ], gain_right);
    }
    return {equalise(node, cl, left, ul, factor_left), equalise(node, cr, right, ur, factor_right)};
}

// Reports the larger amount of the two channels, limited to the range, as a positive cut in dB. A
// positive range boosts and so reads 0; range -6 with amounts 2 and 4 reads 4. Listen fades the
// reading out.
float dynamic_eq_reduction_meter(const DynamicEq& node) {
    const double cut = std::min(static_cast<double>(std::fmax(node.channels[0].amount, node.channels[1].amount)),
                                std::max(-node.values[kRange], 0.0));
    return static_cast<float>((1.0 - node.values[kListen]) * cut);
}

}  // namespace fx
