/*
 * Sweeps a chain of all-pass stages per channel and mixes the result with the dry signal, one
 * stereo frame at a time. Each frame advances an oscillator and an input envelope; at a fixed
 * interval these set new target coefficients, which the stages approach in equal steps. The chains
 * run side by side and are tapped at four depths, whose weights fade when the stage choice
 * changes. Finishing a channel stores the damped feedback that the next frame's chain takes in,
 * then blends wet and dry. Configuring recomputes only what changed, and a reset keeps the
 * parameters.
 */
#include "fx/spatial/phaser.hpp"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>
#include <numbers>

#include "dsp/clamp.hpp"
#include "dsp/sample_rate.hpp"
#include "fx/one_pole.hpp"
#include "fx/smoothing.hpp"
#include "fx/tempo.hpp"

namespace fx {
namespace {

enum Param : std::size_t {
    kRate, kDepth, kRegeneration, kMix, kStages, kCenter, kSineTriangle, kCycleBeats,
    kSpread, kStereoPhase, kStereoOffset, kDamping, kBassProtection, kWetTrim, kEnvelopeBlend, kEnvelopeRelease,
};

// Octave offsets of the twelve stages around the sweep centre, spread by "Stage spread".
constexpr std::array<double, kPhaserStages> kStageOffsets = {
    -1.0 / 2, 1.0 / 2, -1.0 / 6, 1.0 / 6, -1.0 / 3, 1.0 / 3, -1.0 / 12, 1.0 / 12, -5.0 / 12, 5.0 / 12, -1.0 / 4, 1.0 / 4,
};
// Tap positions (stage counts) of the four "Stages" choices.
constexpr std::array<std::size_t, 4> kTapStages = {4, 6, 8, 12};

// Uses floor, so negative phases wrap upwards too: -0.25 gives 0.75. The left channel's phase can
// be negative.
double frac(double x) { return x - std::floor(x); }

void one_hot(StereoPhaser& node) {
    node.weights = {};
    node.weights[node.stage_choice] = 1.0;
}

void apply_block(StereoPhaser& node, const ParameterBlock<kStereoPhaserParameters>& next) {
    // A reference, not a copy, so node.values may be overwritten only after every comparison. At
    // construction it holds NaN, which differs from any value and so derives everything.
    const auto& old = node.values;
    const double fs = node.sample_rate;
    // Indexes the four weights and must stay within 0 to 3.
    node.stage_choice = static_cast<std::uint64_t>(next[kStages]);
    node.regeneration = next[kRegeneration];
    node.mix = static_cast<float>(next[kMix]);
    if (next[kDamping] != old[kDamping]) node.damping_coeff = exact_3db_lowpass_coefficient(next[kDamping], fs);
    if (next[kBassProtection] != old[kBassProtection]) {
        node.bass_coeff = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * next[kBassProtection] / fs));
        // At 0 Hz the coefficient is exactly 0, which finish_channel takes as bypass. Clearing the
        // filters here keeps old state from sounding when the protection is turned on again.
        if (next[kBassProtection] == 0.0) {
            for (auto& c : node.channels) c.bass = {};
        }
    }
    if (next[kWetTrim] != old[kWetTrim]) node.wet_gain = std::pow(10.0, next[kWetTrim] * 0.05);
    if (next[kEnvelopeRelease] != old[kEnvelopeRelease]) node.env_release = smoothing_coefficient(next[kEnvelopeRelease], fs);
    node.values = next;
}

void update_coefficients(StereoPhaser& node, double theta) {
    const auto& v = node.values;
    const double fs = node.sample_rate;
    if (v[kSpread] != node.last_spread) {
        // Offsets are in octaves: a spread of 1 puts the stage with offset 1/2 at 1.414 times the
        // centre, and a spread of 0 puts all stages on it.
        for (std::size_t i = 0; i < kPhaserStages; ++i) node.multipliers[i] = std::exp2(v[kSpread] * kStageOffsets[i]);
        node.last_spread = v[kSpread];
    }
    // Degrees to turns, half for each channel: 180 gives 0.25 either way, so the two sweeps are
    // half a turn apart.
    const double psi = v[kStereoPhase] / 720.0;
    const double blend = v[kEnvelopeBlend];
    // The envelope takes over as the blend's magnitude grows: at 0 only the oscillator sweeps, at
    // 1 or -1 only the envelope, with -1 reversing its direction.
    const double lfo_share = 1.0 - std::abs(blend);
    const double depth = 2.5 * v[kDepth];
    // Split evenly between the channels: 12 lowers the left by half an octave and raises the right
    // by as much.
    const double offset = v[kStereoOffset] * 0.5 / 12.0;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const double phi = ch == 0 ? theta - psi : theta + psi;
        const double sine = std::sin(2.0 * std::numbers::pi * phi);
        // Shifted to run in phase with the sine: 0 at phase 0, 1 at 0.25 and -1 at 0.75, so
        // blending the shapes does not move the peaks.
        const double triangle = 1.0 - 4.0 * std::abs(frac(phi + 0.25) - 0.5);
        const double shape = sine + v[kSineTriangle] * (triangle - sine);
        const double octaves =
            ((2.0 * node.envelope - 1.0) * blend + lfo_share * shape) * depth + (ch == 0 ? -offset : offset);
        const double centre = v[kCenter] * std::exp2(octaves);
        for (std::size_t i = 0; i < kPhaserStages; ++i) {
            // Staying below half the sample rate keeps the tangent positive and finite, which
            // holds the coefficient strictly between -1 and 1 as the square root in run_chains
            // requires. At a quarter of the rate k is 1 and the coefficient 0.
            const double f = dsp::clamp_ordered(node.multipliers[i] * centre, 25.0, 0.45 * fs);
            const double k = std::tan(std::numbers::pi * f / fs);
            const double a = (k - 1.0) / (k + 1.0);
            PhaserStage& stage = node.channels[ch].stages[i];
            if (node.coefficients_ready) {
                // Spreads the change over the frames until the next update, which avoids audible
                // steps. The first update after a start or reset has no earlier coefficient to
                // move from and jumps instead.
                stage.increment = (a - stage.coefficient) / static_cast<double>(node.update_interval);
            } else {
                stage.coefficient = a;
                stage.increment = 0.0;
            }
        }
    }
    node.coefficients_ready = true;
    node.countdown = node.update_interval;
}

void step_weights(StereoPhaser& node) {
    if (node.weights[node.stage_choice] == 1.0) return;
    for (std::size_t j = 0; j < 4; ++j) {
        const double target = j == node.stage_choice ? 1.0 : 0.0;
        // The targets add up to 1 and all weights move at the same rate, so their sum stays 1 and
        // the fade keeps its level.
        node.weights[j] += node.weight_coeff * (target - node.weights[j]);
    }
    // The approach alone would only creep towards 1. Snapping to exact values ends the fade and
    // lets the equality test above skip this work.
    if (node.weights[node.stage_choice] > 0.99999) one_hot(node);
}

// Both channels' all-pass chains with regeneration, the left in the low lane and the right in
// the high one: each lane runs the scalar chain's operations in its order, and the two square
// roots of a stage cost one instruction. Returns the weighted mix of the four taps per channel.
std::array<double, 2> run_chains(StereoPhaser& node, double left, double right) {
    auto& [cl, cr] = node.channels;
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d smallest = _mm_set1_pd(std::numeric_limits<double>::min());
    const __m128d one = _mm_set1_pd(1.0);
    // The feedback was stored by finish_channel in the previous frame, which gives the
    // regeneration loop its one frame of delay.
    __m128d e = _mm_add_pd(_mm_set_pd(right, left),
                           _mm_mul_pd(_mm_set1_pd(node.regeneration), _mm_set_pd(cr.feedback, cl.feedback)));
    __m128d taps[4];
    std::size_t tap = 0;
    for (std::size_t i = 0; i < kPhaserStages; ++i) {
        PhaserStage& sl = cl.stages[i];
        PhaserStage& sr = cr.stages[i];
        const __m128d g = _mm_add_pd(_mm_set_pd(sr.coefficient, sl.coefficient), _mm_set_pd(sr.increment, sl.increment));
        _mm_storel_pd(&sl.coefficient, g);
        _mm_storeh_pd(&sr.coefficient, g);
        // With h = sqrt(1 - g * g) a stage only rotates energy between signal and state, even
        // while g moves. For g = 0.6, h = 0.8, signal 1 and state 0, the output is 0.6 and the new
        // state 0.8: 0.36 + 0.64 = 1.
        const __m128d h = _mm_sqrt_pd(_mm_sub_pd(one, _mm_mul_pd(g, g)));
        const __m128d old = _mm_set_pd(sr.state, sl.state);
        const __m128d state = _mm_sub_pd(_mm_mul_pd(e, h), _mm_mul_pd(g, old));
        // flush_subnormal on both lanes: magnitudes below the smallest normal become +0.
        const __m128d flushed = _mm_andnot_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, state), smallest), state);
        _mm_storel_pd(&sl.state, flushed);
        _mm_storeh_pd(&sr.state, flushed);
        // Needs the state from before this frame and the stage's input, so e is replaced only
        // after the new state has been computed.
        e = _mm_add_pd(_mm_mul_pd(old, h), _mm_mul_pd(e, g));
        // Taps are taken after stages 4, 6, 8 and 12. The last one coincides with the end of the
        // loop, so kTapStages is not read past its end.
        if (i + 1 == kTapStages[tap]) taps[tap++] = e;
    }
    const auto& w = node.weights;
    __m128d m = _mm_mul_pd(_mm_set1_pd(w[0]), taps[0]);
    for (std::size_t j = 1; j < 4; ++j) m = _mm_add_pd(m, _mm_mul_pd(_mm_set1_pd(w[j]), taps[j]));
    std::array<double, 2> out;
    _mm_storeu_pd(out.data(), m);
    return out;
}

float finish_channel(StereoPhaser& node, PhaserChannel& channel, float input, double m) {
    // Fed from the chain's output before the wet gain, so the trim changes loudness without
    // changing the regeneration.
    channel.feedback = flush_subnormal(channel.feedback + node.damping_coeff * (m - channel.feedback));
    const double v = m * node.wet_gain;
    const double x = input;
    const double mix = node.mix;
    if (node.bass_coeff == 0.0f) {
        if (mix == 0.0) return input;
        return static_cast<float>(x * (1.0 - mix) + mix * v);
    }
    // The wet-minus-dry difference is high-passed twice, so the lowest frequencies stay dry.
    const float d = static_cast<float>(v - x);
    auto& [lp1, lp2] = channel.bass;
    lp1 = flush_subnormal(lp1 + node.bass_coeff * (d - lp1));
    const float d1 = d - lp1;
    lp2 = flush_subnormal(lp2 + node.bass_coeff * (d1 - lp2));
    // Placed after the filter updates so that their state keeps following the signal while the mix
    // is 0.
    if (mix == 0.0) return input;
    return static_cast<float>(x + mix * (d1 - lp2));
}

}  // namespace

StereoPhaser new_stereo_phaser(float sample_rate, std::span<const double> values) {
    StereoPhaser node;
    node.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    const double fs = node.sample_rate;
    node.env_attack = smoothing_coefficient(4.0, fs);
    node.weight_coeff = smoothing_coefficient(3.5, fs);
    node.update_interval = static_cast<std::uint64_t>(std::llround(fs / 4000.0));
    node.last_spread = std::numeric_limits<double>::quiet_NaN();
    node.multipliers.fill(1.0);
    node.values.fill(std::numeric_limits<double>::quiet_NaN());
    apply_block(node, initial_parameter_block<kStereoPhaserParameters>(NodeKindCode::StereoPhaser, values,
                                                                       "stereo phaser"));
    // Follows apply_block, which sets the stage choice, so the node starts on that choice without
    // a fade.
    one_hot(node);
    return node;
}

void configure_stereo_phaser(StereoPhaser& node, const ParameterBlock<kStereoPhaserParameters>& values) {
    if (same_parameter_block(values, node.values)) return;  // the graph hands over an unchanged block every frame
    apply_block(node, sanitize_parameter_block(NodeKindCode::StereoPhaser, values, node.values));
}

void reset_stereo_phaser(StereoPhaser& node) {
    for (auto& c : node.channels) c = PhaserChannel{};
    node.envelope = 0.0;
    node.lfo_phase = 0.0;
    // Makes the next update set the coefficients directly; with the countdown at 0 that happens in
    // the very next frame.
    node.coefficients_ready = false;
    node.countdown = 0;
    one_hot(node);
}

std::pair<float, float> process_stereo_phaser_frame(StereoPhaser& node, float left, float right, double tempo_bpm) {
    const auto& v = node.values;
    const double beats = v[kCycleBeats];
    // Cycle length in beats to Hz: 4 beats at 120 BPM is 120 / 240 = 0.5 Hz. Lengths below an
    // eighth of a beat count as an eighth, and the rate is capped at 40 Hz.
    const double rate =
        beats > 0.0 ? std::min(positive_tempo_or_default(tempo_bpm) / (std::max(beats, 0.125) * 60.0), 40.0)
                    : v[kRate];
    const double theta = node.lfo_phase;
    node.lfo_phase += rate / node.sample_rate;
    if (node.lfo_phase >= 1.0) node.lfo_phase -= 1.0;

    const double x = std::max(std::abs(static_cast<double>(left)), std::abs(static_cast<double>(right)));
    // Compresses the peak into 0 up to but not including 1 for finite input: a peak of 0.125 gives
    // 0.5, and 0.875 gives 0.875.
    const double target = x / (0.125 + x);
    node.envelope = flush_subnormal(node.envelope +
                          (target > node.envelope ? node.env_attack : node.env_release) * (target - node.envelope));

    // Runs after the envelope step, so the new targets use this frame's level, and before
    // run_chains, which takes the first ramp step in the same frame.
    if (node.countdown == 0) update_coefficients(node, theta);
    --node.countdown;
    step_weights(node);

    const auto [m_left, m_right] = run_chains(node, left, right);
    return {finish_channel(node, node.channels[0], left, m_left), finish_channel(node, node.channels[1], right, m_right)};
}

}  // namespace fx
