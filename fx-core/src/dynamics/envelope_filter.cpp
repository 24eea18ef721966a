/*
 * Sweeps a resonant filter with the input's level, in stereo. Each frame sends a sidechain copy of
 * the input through a low and a high cut, follows its level per channel, and turns the linked
 * envelopes into sweep positions that place the cut-off between a base and a top frequency. What
 * the filter changed is then high-passed and added back to the dry signal. Parameter changes go
 * through derive(), while direction and listen glide from frame to frame toward their targets.
 */
#include "fx/dynamics/envelope_filter.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/sample_rate.hpp"
#include "fx/multiband/crossover.hpp"
#include "fx/one_pole.hpp"

namespace fx {
namespace {

enum Slot {
    Base, Span, Resonance, Mix, Morph, Direction, LowEnd, WetTrim, Sensitivity, Attack, Release, Shape, Link,
    SidechainLowCut, SidechainHighCut, Blend, RmsTime, Listen
};

// One over the square root of two: a second-order filter is maximally flat here, with no peak at
// the cut-off.
constexpr double kButterworthQ = 0.7071067811865476;

// The share of the remaining gap closed per sample, leaving about 37% after ms: 10 ms at 48000 Hz
// is 480 samples and gives about 0.0021.
double ms_coefficient(double ms, double fs) { return 1.0 - std::exp(-1000.0 / (ms * fs)); }

double flush_below(double x, double limit) { return std::abs(x) < limit ? 0.0 : x; }

// With all set, everything is derived regardless of the stored block, as construction needs. The
// block is stored last because moved() compares against it.
void derive(EnvelopeFilter& n, const ParameterBlock<kEnvelopeFilterParameters>& v, bool all) {
    const double fs = n.sample_rate;
    const auto moved = [&](std::size_t i) { return all || v[i] != n.values[i]; };
    if (moved(Attack)) n.attack_coeff = ms_coefficient(v[Attack], fs);
    if (moved(Release)) n.release_coeff = ms_coefficient(v[Release], fs);
    if (moved(RmsTime)) n.rms_coeff = ms_coefficient(v[RmsTime], fs);
    if (moved(SidechainLowCut) || moved(SidechainHighCut)) {
        // The flag is true once a frame has been processed and false again after a reset.
        set_cut_filter_frequencies(n.sidechain, v[SidechainLowCut], v[SidechainHighCut], n.started);
    }
    if (moved(LowEnd)) {
        for (auto& f : n.low_end) fft::set_svf(f, v[LowEnd], kButterworthQ);
    }
    if (moved(Base) || moved(Span)) {
        // The base is limited first because the top is built from it: base 200 and span 3 give
        // 1600 Hz. The stored logarithm leaves one exponential per sweep design in the frame loop.
        n.base_hz = std::clamp(v[Base], 20.0, 0.45 * fs);
        n.top_hz = std::min(0.45 * fs, n.base_hz * std::exp2(v[Span]));
        n.log_ratio = std::log(n.top_hz / n.base_hz);
    }
    if (moved(Sensitivity)) n.sensitivity_gain = std::pow(10.0, 0.05 * v[Sensitivity]);
    if (moved(WetTrim)) n.wet_gain = std::pow(10.0, 0.05 * v[WetTrim]);
    n.direction.target = v[Direction];
    n.listen.target = v[Listen];
    n.values = v;
}

double step_flushed(fft::SvfState& s, double x, double& band, double& low) {
    const auto out = fft::step_svf(s, x);
    s.s1 = flush_subnormal(s.s1);
    s.s2 = flush_subnormal(s.s2);
    band = out.band;
    low = out.low;
    return out.high;
}

}  // namespace

// Joins a peak that rises at once and decays by a fixed factor with a running mean square, then
// smooths the blend with attack or release. The mean-square limit of 1e-30 is the square of the
// 1e-15 used for the levels, so both cut off at the same amplitude.
double envelope_detector_step(EnvelopeDetector& d, const EnvelopeFilter& n, double s) {
    d.peak = flush_below(std::max(std::abs(s), d.peak * n.peak_decay), 1e-15);
    d.mean_square = flush_below(d.mean_square + n.rms_coeff * (s * s - d.mean_square), 1e-30);
    const double level = d.peak + n.values[Blend] * (std::sqrt(std::max(d.mean_square, 0.0)) - d.peak);
    const double c = level > d.envelope ? n.attack_coeff : n.release_coeff;
    d.envelope = flush_below(d.envelope + c * (level - d.envelope), 1e-15);
    return d.envelope;
}

EnvelopeFilter new_envelope_filter(float sample_rate, std::span<const double> values) {
    const auto block = initial_parameter_block<kEnvelopeFilterParameters>(NodeKindCode::EnvelopeFilter, values, "envelope filter");
    EnvelopeFilter node;
    node.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    const double fs = node.sample_rate;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        node.low_end[ch] = fft::new_svf(node.sample_rate);
        node.sweep[ch] = fft::new_svf(node.sample_rate);
    }
    node.sidechain = new_stereo_cut_filter(fs);
    // An 8 ms time constant: a held peak falls to about 37% in that time.
    node.peak_decay = std::exp(-1000.0 / (8.0 * fs));
    node.direction = new_smoothed_value(block[Direction], 5.0, fs);
    node.listen = new_smoothed_value(block[Listen], 4.0, fs);
    derive(node, block, true);
    return node;
}

void configure_envelope_filter(EnvelopeFilter& node, const ParameterBlock<kEnvelopeFilterParameters>& values) {
    if (same_parameter_block(values, node.values)) return;  // the common frame: nothing moved, nothing to sanitise
    const auto v = sanitize_parameter_block(NodeKindCode::EnvelopeFilter, values, node.values);
    // Sanitising can bring a differing block back to the stored values, and then there is nothing
    // to derive.
    if (v != node.values) derive(node, v, false);
}

std::pair<float, float> process_envelope_filter_frame(EnvelopeFilter& node, float left, float right) {
    node.started = true;
    // Non-finite samples become 0 before they can lodge in the recursive filters and detectors.
    const StereoFrame in = {std::isfinite(left) ? left : 0.0, std::isfinite(right) ? right : 0.0};
    StereoFrame side = process_cut_filter_stage_as<true>(node.sidechain.low_cut, in);
    side = process_cut_filter_stage_as<false>(node.sidechain.high_cut, side);
    const auto& v = node.values;
    std::array<double, 2> env{};
    for (std::size_t ch = 0; ch < 2; ++ch) env[ch] = envelope_detector_step(node.detectors[ch], node, side[ch]);
    const double linked = std::max(env[0], env[1]);
    const double direction = advance_smoothed_value(node.direction);
    // Below 20 Hz the low-end protection fades out instead of switching: 10 gives half, 0 gives
    // none.
    const double fade = std::min(v[LowEnd] / 20.0, 1.0);
    const double listen = advance_smoothed_value(node.listen);
    const double morph = v[Morph];
    std::array<double, 2> sweep_position{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        double x = env[ch] + v[Link] * (linked - env[ch]);
        // Maps an envelope from 0 upward into 0 to 1, with 0.5 where it equals sensitivity_gain.
        // For example 0.3 against a gain of 0.1 gives 0.75, which full shape bends to about 0.84;
        // the bend leaves 0, 0.5 and 1 in place.
        x = x / (node.sensitivity_gain + x);
        x += v[Shape] * ((3.0 - 2.0 * x) * x * x - x);
        sweep_position[ch] = x;
    }
    std::array<double, 2> out{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const double x = sweep_position[ch];
        fft::SvfState& sweep = node.sweep[ch];
        if (ch == 1 && x == sweep_position[0]) {
            // Linked channels sweep alike: the left design (cut-off, tangent, coefficients) is
            // the one the right would derive, so one exponential and one tangent serve both.
            node.cutoffs[1] = node.cutoffs[0];
            copy_svf_design(node.sweep[0], sweep);
        } else {
            // base * (top / base)^e, as one exp of the stored logarithm.
            const double f = node.base_hz * std::exp(node.log_ratio * (x + (1.0 - 2.0 * x) * direction));
            node.cutoffs[ch] = static_cast<float>(f);
            fft::set_svf(sweep, f, v[Resonance]);
        }
        double band = 0.0, low = 0.0;
        step_flushed(sweep, in[ch], band, low);
        const double b = sweep.k * band;
        const double h = in[ch] - b - low;
        // Morph -1 gives the low-pass, 0 the band-pass and 1 the high-pass, with straight blends
        // between.
        const double filtered = b + std::abs(morph) * ((morph < 0.0 ? low : h) - b);
        // Works on the difference between wet and dry: high-passing it removes the change below
        // the low-end frequency, so the dry bass comes through there.
        const double d = filtered * node.wet_gain - in[ch];
        double protect_band = 0.0, protect_low = 0.0;
        step_flushed(node.low_end[ch], d, protect_band, protect_low);
        const double hp = d - node.low_end[ch].k * protect_band - protect_low;
        double y = in[ch];
        // With mix and listen both at 0 the input passes through exactly, yet the filters above
        // have run, so their states are current when either rises.
        if (v[Mix] != 0.0 || listen != 0.0) {
            y = in[ch] + v[Mix] * (fade * hp + (1.0 - fade) * d);
            y += listen * (side[ch] - y);
        }
        out[ch] = y;
    }
    return {static_cast<float>(out[0]), static_cast<float>(out[1])};
}

// Clears filters and detectors, and ends the glides at once so that the next frame starts on the
// set direction and listen values.
void reset_envelope_filter(EnvelopeFilter& node) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
        node.low_end[ch].s1 = node.low_end[ch].s2 = 0.0;
        node.sweep[ch].s1 = node.sweep[ch].s2 = 0.0;
    }
    node.detectors = {};
    reset_stereo_cut_filter(node.sidechain);
    snap_smoothed_value(node.direction);
    snap_smoothed_value(node.listen);
    node.started = false;
}

}  // namespace fx
