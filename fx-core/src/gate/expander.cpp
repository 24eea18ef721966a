/*
 * Runs a stereo downward expander: quiet passages are turned down according to how far the
 * filtered key signal falls below a threshold. Each frame goes through the cut filters, the level
 * detectors and three gain computers (left, right and linked), and the resulting gains act on
 * audio taken from a look-ahead delay. Construction and parameter updates both go through
 * apply_block, which keeps the derived coefficients in step with node.values. The look-ahead
 * length and sample rate must be set before that call, because the hold time depends on both.
 */
#include "fx/gate/expander.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/sample_rate.hpp"
#include "fx/one_pole.hpp"
#include "fx/smoothing.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

// These are indices into the parameter block, so their order is the block's layout.
enum Param : std::size_t {
    kThreshold, kRatio, kKnee, kMaxAttenuation, kHysteresis, kAttack, kHold, kRelease,
    kPeakDecay, kBlend, kRmsTime, kLowCut, kHighCut, kLink, kListen, kMix,
};

constexpr std::size_t kLeft = 0, kRight = 1, kLinked = 2;

// The detector sees a frame `lookahead` frames before it is heard, so the hold is extended by that
// amount. 10 ms at 48000 Hz with 96 frames of look-ahead gives 480 + 96 = 576.
std::uint64_t hold_samples(double hold_ms, double fs, std::uint64_t lookahead) {
    return static_cast<std::uint64_t>(std::llround(0.001 * hold_ms * fs)) + lookahead;
}

// Returns the reduction in positive dB. Inside the knee a parabola joins the flat and sloped
// parts: with knee 6, u = 0 gives 9 / 12 = 0.75, and at u = 3 it gives 3, meeting the straight
// line. A zero knee never reaches the division, since u <= 0 and u > 0 take the outer branches.
double expansion_curve(double curve_threshold, double level_db, const ExpansionSettings& s) {
    const double u = curve_threshold - level_db;
    const double half = s.knee / 2.0;
    double over;
    if (u <= -half) over = 0.0;
    else if (u < half) over = (u + half) * (u + half) / (2.0 * s.knee);
    else over = u;
    const double product = (s.ratio - 1.0) * over;
    // A NaN level fails both comparisons above, and its NaN product ends here as full attenuation.
    return std::isnan(product) ? s.max_attenuation : std::min(s.max_attenuation, product);
}

// Settings derived from a sanitised block; only what changed against `old` is computed again.
void apply_block(StereoExpander& node, const ParameterBlock<kStereoExpanderParameters>& next,
                 const ParameterBlock<kStereoExpanderParameters>& old) {
    const double fs = node.sample_rate;
    auto& s = node.settings;
    // `old` may be node.values itself, so these comparisons must all come before the assignment at
    // the end.
    if (next[kAttack] != old[kAttack]) s.attack_coeff = smoothing_coefficient(next[kAttack], fs);
    if (next[kRelease] != old[kRelease]) s.release_coeff = smoothing_coefficient(next[kRelease], fs);
    if (next[kHold] != old[kHold]) s.hold_samples = hold_samples(next[kHold], fs, node.lookahead_frames);
    // Stored as the factor kept per sample: a coefficient of 0.01 becomes a decay of 0.99.
    if (next[kPeakDecay] != old[kPeakDecay]) node.peak_decay = 1.0 - smoothing_coefficient(next[kPeakDecay], fs);
    if (next[kRmsTime] != old[kRmsTime]) node.rms_coeff = smoothing_coefficient(next[kRmsTime], fs);
    s.threshold = next[kThreshold];
    s.hysteresis = next[kHysteresis];
    s.ratio = next[kRatio];
    s.knee = next[kKnee];
    s.max_attenuation = next[kMaxAttenuation];
    node.listen.target = next[kListen];
    node.values = next;
}

// The peak jumps up at once and decays exponentially, while the mean square follows a one-pole
// average. Blend moves the level from peak (0) to RMS (1). Must run once per frame and channel,
// since both states advance here.
double detector_level_db(StereoExpander& node, std::size_t ch, double s) {
    double& peak = node.peak[ch];
    double& ms = node.mean_square[ch];
    peak = std::max(std::abs(s), peak * node.peak_decay);
    ms += node.rms_coeff * (s * s - ms);
    // Cuts off the endless decay tail; 1e-24 is the square of 1e-12, so both states drop out at
    // the same amplitude.
    if (peak < 1e-12) peak = 0.0;
    if (ms < 1e-24) ms = 0.0;
    const double blend = node.values[kBlend];
    const double level = blend == 0.0 ? peak : peak + blend * (std::sqrt(ms) - peak);
    // The floor keeps log10 away from zero, so silence reads as -240 dB.
    return 20.0 * std::log10(std::max(level, 1e-12));
}

// The frame stored N frames ago; the new one takes its place.
std::array<float, 4> delay_frame(LookaheadDelay& delay, const std::array<float, 4>& frame) {
    if (delay.frames.empty()) return frame;
    auto& slot = delay.frames[delay.position];
    const std::array<float, 4> out = slot;
    for (std::size_t i = 0; i < 4; ++i) {
        // Keeps a running count of non-zero samples in the ring, so it must be updated before the
        // slot is overwritten.
        delay.nonzero += static_cast<std::uint64_t>(frame[i] != 0.0f);
        delay.nonzero -= static_cast<std::uint64_t>(slot[i] != 0.0f);
    }
    slot = frame;
    if (++delay.position == delay.frames.size()) delay.position = 0;
    return out;
}

// Blends linearly in dB between the channel's own reduction and the linked one: 12 dB own, 4 dB
// linked and link 0.5 give 8 dB.
double channel_reduction(const StereoExpander& node, std::size_t ch) {
    const double linked = node.computers[kLinked].reduction;
    return (node.computers[ch].reduction - linked) * (1.0 - node.values[kLink]) + linked;
}

}  // namespace

// node_own_latency in document.cpp reports the same four lengths for this mode; change both
// together, or the reported latency no longer matches the delay.
std::uint64_t expander_lookahead_frames(std::uint8_t mode) {
    static constexpr std::array<std::uint64_t, 4> kFrames = {0, 96, 240, 480};
    support::require_invariant(mode < kFrames.size(), "expander mode within 0..=3");
    return kFrames[mode];
}

// Advances one computer by one frame. With threshold -40 and hysteresis 6, a closed computer opens
// at -40 and an open one stays open down to -46. Below that the hold counter runs with the target
// frozen, and once it is spent the computer closes and follows the curve from the upper threshold
// again.
double expansion_gain_step(ExpansionComputer& c, const ExpansionSettings& s, double level_db) {
    const double close = s.threshold - s.hysteresis;
    bool keep_target = false;
    double curve_threshold = s.threshold;
    if (level_db >= s.threshold) {
        c.open = true;
        c.hold_counter = s.hold_samples;
        curve_threshold = close;
    } else if (c.open && level_db >= close) {
        c.hold_counter = s.hold_samples;
        curve_threshold = close;
    } else {
        // A hold time shortened while counting takes effect at once instead of after the old
        // count.
        c.hold_counter = std::min(c.hold_counter, s.hold_samples);
        if (c.open && c.hold_counter > 0) {
            --c.hold_counter;
            keep_target = true;
        } else {
            c.open = false;
        }
    }
    if (!keep_target) c.target = expansion_curve(curve_threshold, level_db, s);
    // The limit is applied again because a held target may predate a lower max_attenuation; ratio
    // 1 likewise overrides a held target.
    const double g = s.ratio == 1.0 ? 0.0 : std::min(c.target, s.max_attenuation);
    // A falling reduction means the gain is opening, so that direction uses the attack
    // coefficient.
    c.reduction += (g < c.reduction ? s.attack_coeff : s.release_coeff) * (g - c.reduction);
    c.reduction = flush_subnormal(c.reduction);
    return c.reduction;
}

StereoExpander new_stereo_expander(float sample_rate, std::uint8_t mode, std::span<const double> values) {
    StereoExpander node;
    node.lookahead_frames = expander_lookahead_frames(mode);
    node.sample_rate = dsp::sanitize_sample_rate(static_cast<double>(sample_rate));
    const auto block =
        initial_parameter_block<kStereoExpanderParameters>(NodeKindCode::Expander, values, "expander");
    ParameterBlock<kStereoExpanderParameters> unset;
    // NaN compares unequal to everything, so apply_block computes every derived setting on this
    // first pass.
    unset.fill(std::numeric_limits<double>::quiet_NaN());
    apply_block(node, block, unset);
    node.sidechain = new_stereo_cut_filter(node.sample_rate);
    set_cut_filter_frequencies(node.sidechain, block[kLowCut], block[kHighCut], false);
    node.listen = new_smoothed_value(block[kListen], 4.0, node.sample_rate);
    node.lookahead.frames.assign(node.lookahead_frames, {});
    return node;
}

void configure_stereo_expander(StereoExpander& node, const ParameterBlock<kStereoExpanderParameters>& values) {
    if (same_parameter_block(values, node.values)) return;  // the graph hands over an unchanged block every frame
    const auto next = sanitize_parameter_block(NodeKindCode::Expander, values, node.values);
    // Catches blocks that differ only in values the sanitiser turned back into the current ones.
    if (same_parameter_block(next, node.values)) return;
    // Must precede apply_block, which overwrites the old cut frequencies in node.values.
    if (next[kLowCut] != node.values[kLowCut] || next[kHighCut] != node.values[kHighCut]) {
        set_cut_filter_frequencies(node.sidechain, next[kLowCut], next[kHighCut], true);
    }
    apply_block(node, next, node.values);
}

// Clears the signal history but keeps the parameters and derived settings; the non-zero count has
// to be cleared together with the ring it describes.
void reset_stereo_expander(StereoExpander& node) {
    node.computers = {};
    node.peak = {};
    node.mean_square = {};
    std::fill(node.lookahead.frames.begin(), node.lookahead.frames.end(), std::array<float, 4>{});
    node.lookahead.nonzero = 0;
    node.lookahead.position = 0;
    reset_stereo_cut_filter(node.sidechain);
    snap_smoothed_value(node.listen);
}

std::pair<float, float> process_stereo_expander_frame(StereoExpander& node, float left, float right) {
    StereoFrame side{left, right};
    side = process_cut_filter_stage_as<true>(node.sidechain.low_cut, side);
    side = process_cut_filter_stage_as<false>(node.sidechain.high_cut, side);

    const double level_left = detector_level_db(node, kLeft, side[0]);
    const double level_right = detector_level_db(node, kRight, side[1]);
    expansion_gain_step(node.computers[kLeft], node.settings, level_left);
    expansion_gain_step(node.computers[kRight], node.settings, level_right);
    // The linked computer follows the louder channel, so a signal on either side opens it.
    expansion_gain_step(node.computers[kLinked], node.settings, std::max(level_left, level_right));

    // The filtered key is delayed along with the audio, so listening to it stays aligned with the
    // normal output. All state has advanced by the early returns below, so switching listen or mix
    // does not find stale detectors.
    const auto [dl, dr, dsl, dsr] =
        delay_frame(node.lookahead, {left, right, static_cast<float>(side[0]), static_cast<float>(side[1])});
    const double listen = advance_smoothed_value(node.listen);
    const double mix = node.values[kMix];
    if (listen == 1.0) return {dsl, dsr};
    if (listen == 0.0 && mix == 0.0) return {dl, dr};
    const std::array<float, 2> dry = {dl, dr}, sidechain = {dsl, dsr};
    std::array<float, 2> out;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const double g = std::pow(10.0, -channel_reduction(node, ch) / 20.0);
        // Mix scales the gain change, not a second path: 20 dB of reduction (g = 0.1) at mix 0.5
        // gives 1 + 0.5 * -0.9 = 0.55.
        const double wet = dry[ch] * (1.0 + mix * (g - 1.0));
        out[ch] = static_cast<float>(wet + listen * (sidechain[ch] - wet));
    }
    return {out[0], out[1]};
}

// Positive dB per channel after linking; mix and listen are not taken into account.
std::pair<double, double> stereo_expander_reduction_meter(const StereoExpander& node) {
    return {channel_reduction(node, kLeft), channel_reduction(node, kRight)};
}

}  // namespace fx
