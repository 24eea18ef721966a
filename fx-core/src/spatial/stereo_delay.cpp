/*
 * Runs a two-channel echo with tempo sync, modulated read positions, filtered and cross-coupled
 * feedback, ducking and width. Parameter changes go through apply_block, which recomputes only the
 * coefficients whose source value moved. A frame reads and filters both delayed channels first,
 * then writes input plus feedback to both rings, and shapes the output last. The started flag,
 * cleared on reset, makes the next frame begin at its target delay times instead of ramping
 * towards them.
 */
#include "fx/spatial/stereo_delay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "cut_coefficients.hpp"
#include "checked_rings.hpp"
#include "dsp/sample_rate.hpp"
#include "fx/tempo.hpp"

namespace fx {
namespace {

enum Param : std::size_t {
    kLeftMs, kRightMs, kFeedback, kCrossfeed, kLowCut, kHighCut, kRate, kDepth, kRightPhase,
    kDuckDepth, kDuckRecovery, kWidth, kMix, kLeftBeats, kRightBeats,
};

// Equals the length planned in plan_stereo_delay_storage, and the two must change together.
// Tempo-synced times stop at 2000 ms, which leaves 6 ms for modulation.
constexpr double kRingMs = 2006.0;

// The coefficients of the values that moved (a NaN stored value always differs), then the block.
void apply_block(StereoDelayNode& node, const ParameterBlock<kStereoDelayParameters>& next) {
    const auto& old = node.values;
    const double fs = node.sample_rate;
    const auto moved = [&](std::size_t i) { return !(next[i] == old[i]); };
    if (moved(kLowCut)) node.low_cut_coeff = next[kLowCut] > 0.0 ? tracking_coefficient(next[kLowCut], fs) : 0.0f;
    if (moved(kHighCut)) node.high_cut_coeff = open_lowpass_coefficient(next[kHighCut], fs);
    if (moved(kRightPhase)) {
        const double phi = next[kRightPhase] * std::numbers::pi / 180.0;
        node.sin_phase = std::sin(phi);
        node.cos_phase = std::cos(phi);
    }
    // At full envelope the wet gain becomes 1 / 10^(depth / 20). A depth of 6 dB stores about
    // 0.995 here and gives a gain of about 0.5.
    if (moved(kDuckDepth)) node.duck_gain_minus_one = static_cast<float>(std::pow(10.0, next[kDuckDepth] / 20.0) - 1.0);
    if (moved(kDuckRecovery)) node.duck_release = static_cast<float>(1.0 - std::exp(-1000.0 / (next[kDuckRecovery] * fs)));
    // old refers to node.values, so this store has to come last; done earlier, the comparisons
    // after it would find nothing moved.
    node.values = next;
}

void clear_state(StereoDelayNode& node) {
    for (auto& ring : node.rings) clear_history(ring);
    node.low_cut_state = {};
    node.high_cut_state = {};
    node.lfo_phase = 0.0;
    node.duck_env = 0.0f;
    node.started = false;
}

struct Tap {
    float wet;
    float feedback;
};

// While a ramp runs both ends are read with the same modulation and blended.
Tap read_channel(const HistoryBuffer& ring, DelayCrossfade<double>& ramp, double target, double offset) {
    const auto point = advance_delay_crossfade(ramp, target);
    const auto to = read_modulated_tap(ring, point.to, offset);
    if (point.weight == 1.0f) return {to.first, to.second};
    const auto from = read_modulated_tap(ring, point.from, offset);
    return {from.first + point.weight * (to.first - from.first), from.second + point.weight * (to.second - from.second)};
}

// low follows the content below the low cut and is subtracted, then high smooths what is left. A
// zero coefficient bypasses the low cut and clears its state, so it starts afresh when switched on
// again.
float filter_feedback(const StereoDelayNode& node, float fb, float& low, float& high) {
    if (node.low_cut_coeff != 0.0f) {
        low = flush_subnormal(low + node.low_cut_coeff * (fb - low));
        fb -= low;
    } else {
        low = 0.0f;
    }
    high = flush_subnormal(high + node.high_cut_coeff * (fb - high));
    return high;
}

}  // namespace

// Zero beats selects the millisecond time. Otherwise 0.5 beats at 120 BPM give 250 ms, or 12000
// samples at 48 kHz. A non-finite or non-positive tempo falls back to the default.
double tempo_delay_samples(double ms, double beats, double tempo_bpm, double sample_rate) {
    const double tempo = std::isfinite(tempo_bpm) && tempo_bpm > 0.0 ? tempo_bpm : kDefaultTempoBpm;
    const double time_ms = beats == 0.0 ? ms : std::clamp(beats * 60000.0 / tempo, 1.0, 2000.0);
    return time_ms * sample_rate * 0.001;
}

StereoDelayNode new_stereo_delay_node(float sample_rate, const HistoryPlan& plan, std::span<const double> values) {
    const double fs = dsp::sanitize_sample_rate(static_cast<double>(sample_rate));
    StereoDelayNode node;
    node.rings = new_checked_ring_pair(plan, kRingMs, fs, "stereo delay rings hold 2006 ms at the sample rate");
    node.sample_rate = fs;
    node.crossfade_steps = static_cast<std::uint64_t>(std::llround(24.0 * fs / 1000.0));
    node.ramps.fill(new_delay_crossfade(0.0, node.crossfade_steps));
    node.duck_attack = static_cast<float>(1.0 - std::exp(-1000.0 / (3.0 * fs)));
    // NaN compares unequal to everything, so the first apply_block computes every coefficient.
    node.values.fill(std::numeric_limits<double>::quiet_NaN());
    apply_block(node, initial_parameter_block<kStereoDelayParameters>(NodeKindCode::StereoDelay, values, "stereo delay"));
    return node;
}

void configure_stereo_delay_node(StereoDelayNode& node, const ParameterBlock<kStereoDelayParameters>& values) {
    if (same_parameter_block(values, node.values)) return;  // the graph hands over an unchanged block every frame
    apply_block(node, sanitize_parameter_block(NodeKindCode::StereoDelay, values, node.values));
}

void reset_stereo_delay_node(StereoDelayNode& node) { clear_state(node); }

std::pair<float, float> process_stereo_delay_frame(StereoDelayNode& node, float left, float right, double tempo_bpm) {
    const auto& v = node.values;
    const double fs = node.sample_rate;
    const double theta = 2.0 * std::numbers::pi * node.lfo_phase;
    node.lfo_phase += v[kRate] / fs;
    if (node.lfo_phase >= 1.0) node.lfo_phase -= 1.0;

    const double depth = fs * v[kDepth] * 0.001;
    const double s = std::sin(theta), c = std::cos(theta);
    // The right offset is depth * sin(theta + phase) by angle addition. Offsets swing to both
    // sides of the target delay.
    const std::array<double, 2> offsets = {depth * s, depth * (s * node.cos_phase + c * node.sin_phase)};
    const std::array<double, 2> targets = {tempo_delay_samples(v[kLeftMs], v[kLeftBeats], tempo_bpm, fs),
                                           tempo_delay_samples(v[kRightMs], v[kRightBeats], tempo_bpm, fs)};
    if (!node.started) {
        for (std::size_t ch = 0; ch < 2; ++ch) node.ramps[ch] = new_delay_crossfade(targets[ch], node.crossfade_steps);
        node.started = true;
    }
    std::array<Tap, 2> taps;
    std::array<float, 2> filtered;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        taps[ch] = read_channel(node.rings[ch], node.ramps[ch], targets[ch], offsets[ch]);
        filtered[ch] = filter_feedback(node, taps[ch].feedback, node.low_cut_state[ch], node.high_cut_state[ch]);
    }
    const auto feedback = static_cast<float>(v[kFeedback]);
    const auto cross = static_cast<float>(v[kCrossfeed]);
    // Both channels were read and filtered before either write, so neither sees the other's new
    // sample. The two weights add up to one: crossfeed moves feedback across without raising its
    // total, and at 1 the echoes swap sides on each pass.
    push_history_sample(node.rings[0], left + feedback * ((1.0f - cross) * filtered[0] + cross * filtered[1]));
    push_history_sample(node.rings[1], right + feedback * ((1.0f - cross) * filtered[1] + cross * filtered[0]));

    // The limit of 1 keeps loud input from ducking further than the set depth.
    const float x = std::min(1.0f, std::max(std::abs(left), std::abs(right)));
    const float rate = x > node.duck_env ? node.duck_attack : node.duck_release;
    node.duck_env = flush_subnormal(node.duck_env + rate * (x - node.duck_env));

    const double mix = v[kMix];
    // Rings, filters and envelope are already up to date here, so raising the mix later brings in
    // echoes of recent input.
    if (mix == 0.0) return {left, right};
    const float duck = 1.0f / (node.duck_env * node.duck_gain_minus_one + 1.0f);
    float wet_l = taps[0].wet * duck;
    float wet_r = taps[1].wet * duck;
    // Scales the difference between the channels: 0 gives mono, and 1 would leave the pair as it
    // is.
    if (v[kWidth] != 1.0) {
        const float m = (wet_l + wet_r) * 0.5f;
        const float side = (wet_l - wet_r) * 0.5f * static_cast<float>(v[kWidth]);
        wet_l = m + side;
        wet_r = m - side;
    }
    return {static_cast<float>(left * (1.0 - mix) + wet_l * mix), static_cast<float>(right * (1.0 - mix) + wet_r * mix)};
}

}  // namespace fx
