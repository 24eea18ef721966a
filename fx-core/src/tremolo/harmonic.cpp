/*
 * Splits each channel into a low and a high band and moves their levels with separate points on
 * one modulation wave. Parameter blocks are turned into coefficients and gains only when their
 * values change, and a sync call leaves a transport position for the next frame to consume. Each
 * frame then advances the phase, eases over phase jumps, applies the optical smoothing and runs
 * the pick detector, whose envelope reduces the modulation depth of both channels alike.
 */
#include "fx/tremolo/harmonic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/clamp.hpp"
#include "dsp/sample_rate.hpp"
#include "fx/modulation/stereo_motion.hpp"
#include "fx/smoothing.hpp"
#include "fx/tempo.hpp"

namespace fx {
namespace {

constexpr std::size_t kDivision = 4;
constexpr double kTiny = 1e-25;

// Decaying states are cut to zero before they reach the denormal range, where arithmetic can be
// very slow.
double flush_tiny(double x) { return std::abs(x) < kTiny ? 0.0 : x; }
double frac(double x) { return x - std::floor(x); }

// The descriptor range holds the index to 0..7; truncation keeps 6.9 on "1/8T".
double division_beats(double index) {
    return timing_division_beats(static_cast<std::size_t>(dsp::clamp_ordered(index, 0.0, 7.0)));
}

// One channel: split at the crossover, then each band scaled by its smoothed modulation value.
float harmonic_band_step(HarmonicTremolo& node, std::size_t channel, float input, double mod_low, double mod_high,
                         double scale) {
    const auto& v = node.values;
    const double x = input;
    double& s = node.crossover_state[channel];
    const double split = (x - s) * node.crossover_coeff;
    const double low = s + split;
    s = flush_tiny(low + split);
    const double mix = v[3];
    // Tested only after the crossover state has moved, so the filter keeps following the input and
    // raising the mix does not start from a stale state.
    if (mix == 0.0) return input;
    // A modulation of 1 leaves the band at its gain and -1 takes off the full depth: with v[1] = 1
    // and scale = 1 the factor is 1 - 2 * 0.5 = 0.
    const double g_low = (1.0 - (1.0 - mod_low) * v[1] * scale * 0.5) * node.low_gain;
    const double g_high = (1.0 - (1.0 - mod_high) * v[2] * scale * 0.5) * node.high_gain;
    return static_cast<float>(x + mix * (low * g_low + (x - low) * g_high - x));
}

// Phases live on a circle, so 0.98 and 0.01 are 0.03 apart, not 0.97. Both arguments must lie in
// [0, 1).
double wrapped_distance(double a, double b) {
    const double d = std::abs(a - b);
    return std::min(d, 1.0 - d);
}

void set_detector_constants(HarmonicTremolo& node) {
    node.peak_decay = std::exp(-1000.0 / (7.0 * node.sample_rate));
    node.average_coeff = smoothing_coefficient(29.0, node.sample_rate);
}

// `block` is sanitised, with the division as its index.
void apply_harmonic_tremolo_block(HarmonicTremolo& node, const ParameterBlock<kHarmonicTremoloParameters>& block) {
    auto next = block;
    // From here on the stored values hold beats in this slot, while division_index keeps the index
    // for comparing and sanitising later blocks.
    next[kDivision] = division_beats(block[kDivision]);
    node.division_index = block[kDivision];
    const auto& old = node.values;
    if (next == old) return;
    const double fs = node.sample_rate;
    if (next[7] != old[7]) {
        const double r = next[7];
        // A response of 0 gives coefficients of exactly 1, which the frame code tests for to skip
        // the smoothing.
        node.optical_attack = r == 0.0 ? 1.0 : smoothing_coefficient(r, fs);
        node.optical_release = r == 0.0 ? 1.0 : smoothing_coefficient(2.35 * r, fs);
    }
    if (next[10] != old[10]) {
        const double k = std::tan(std::numbers::pi * next[10] / fs);
        node.crossover_coeff = k / (1.0 + k);
    }
    if (next[11] != old[11] || next[12] != old[12] || next[13] != old[13]) {
        // The shared level v[13] is folded into both band gains in dB: 6 dB for the band and -6 dB
        // shared give a gain of 1.
        node.low_gain = std::pow(10.0, (next[11] + next[13]) / 20.0);
        node.high_gain = std::pow(10.0, (next[12] + next[13]) / 20.0);
    }
    // Derived when the pick detector first needs them: while nothing rises above the running
    // average neither is read, so a gliding floor or recovery costs nothing there.
    if (next[15] != old[15]) node.floor_stale = true;
    if (next[16] != old[16]) node.recovery_stale = true;
    node.values = next;
}

}  // namespace

HarmonicTremolo new_harmonic_tremolo(float sample_rate, std::span<const double> values) {
    HarmonicTremolo node;
    node.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    // 8 ms, or 384 frames at 48 kHz.
    node.jump_length = static_cast<std::uint64_t>(std::llround(8.0 * node.sample_rate * 0.001));
    set_detector_constants(node);
    // NaN compares unequal to everything, itself included, so no change test can skip a derived
    // value.
    node.values.fill(std::numeric_limits<double>::quiet_NaN());  // the first block sets everything
    apply_harmonic_tremolo_block(node, initial_parameter_block<kHarmonicTremoloParameters>(
                                           NodeKindCode::HarmonicTremolo, values, "harmonic tremolo"));
    return node;
}

void configure_harmonic_tremolo(HarmonicTremolo& node, const ParameterBlock<kHarmonicTremoloParameters>& values) {
    auto previous = node.values;
    // Both sides must hold the index here. Index 4 is stored as 0.5 beats and would otherwise look
    // changed on every call.
    previous[kDivision] = node.division_index;
    if (same_parameter_block(values, previous)) return;  // the graph hands over an unchanged block every frame
    apply_harmonic_tremolo_block(node, sanitize_parameter_block(NodeKindCode::HarmonicTremolo, values, previous));
}

void reset_harmonic_tremolo(HarmonicTremolo& node) {
    node.phase = 0.0;
    node.modulation = {};
    node.jump_difference = {};
    node.jump_counter = 0;
    node.smoothed = {};
    node.pick_peak = node.pick_average = node.pick_envelope = 0.0;
    node.crossover_state = {};
    node.sync_pending = false;
    // Left set, the next frame would glide the optical smoothing up from zero and could take a
    // phase jump: a reset tremolo must start as a new one does.
    node.started = false;
    set_detector_constants(node);
}

void sync_harmonic_tremolo(HarmonicTremolo& node, bool playing, double position_beats) {
    // An unusable position also cancels a sync still waiting, and the phase runs on freely.
    if (!std::isfinite(position_beats)) {
        node.sync_pending = false;
        return;
    }
    node.transport_position = position_beats;
    node.sync_pending = playing;
}

std::pair<float, float> process_harmonic_tremolo_frame(HarmonicTremolo& node, float left, float right,
                                                       double tempo_bpm) {
    const auto& v = node.values;
    const double beats = v[kDivision];
    // With a division set the tempo gives the rate: 120 bpm and 0.5 beats make 120 / 30 = 4 Hz.
    // Zero beats selects the free rate v[0].
    const double rate =
        beats > 0.0 ? dsp::clamp_ordered(tempo_or_default(tempo_bpm), 20.0, 480.0) / (60.0 * beats) : v[0];
    const double increment = rate / node.sample_rate;
    const bool pending = node.sync_pending;
    node.sync_pending = false;

    double h = node.phase;
    bool jump = false;
    if (beats > 0.0 && pending) {
        // Position 3.2 with 0.5 beats per cycle leaves 0.2, a phase of 0.4. A negative remainder
        // is lifted by one cycle, and frac catches a result that rounds up to 1.
        double p = std::fmod(node.transport_position, beats);
        if (p < 0.0) p += beats;
        p = frac(p / beats);
        // The stored phase is already the one expected for this frame, so a transport running in
        // step gives almost no distance and needs no easing. The first frame has no earlier output
        // to ease from.
        jump = node.started && wrapped_distance(p, node.phase) > 1e-7;
        h = p;
    }
    node.phase = frac(h + increment);

    const double band = v[8] / 360.0, stereo = v[9] / 360.0;
    std::array<double, 4> next;
    // The order is left low, left high, right low, right high, and the return statement relies on
    // it.
    const std::array<double, 4> phases = {h, h + band, h + stereo, h + band + stereo};
    for (std::size_t i = 0; i < 4; ++i) next[i] = motion_waveform(v[6], v[5], frac(phases[i]));

    if (jump) {
        // Measured from the last output, which includes any easing still under way, so a second
        // jump during the first stays continuous.
        for (std::size_t i = 0; i < 4; ++i) node.jump_difference[i] = node.modulation[i] - next[i];
        node.jump_counter = node.jump_length;
    }
    if (node.jump_counter > 0) {
        const double u = static_cast<double>(node.jump_counter) / static_cast<double>(node.jump_length);
        // Smoothstep falling from 1: on the jump frame the old value is held in full, and halfway
        // through half the difference remains.
        const double s = (3.0 - 2.0 * u) * u * u;
        for (std::size_t i = 0; i < 4; ++i) next[i] = dsp::clamp_ordered(next[i] + node.jump_difference[i] * s, -1.0, 1.0);
        --node.jump_counter;
    }
    node.modulation = next;

    if (node.optical_attack == 1.0 && node.optical_release == 1.0) {
        node.smoothed = next;
    } else {
        for (std::size_t i = 0; i < 4; ++i) {
            double& sm = node.smoothed[i];
            // The first frame adopts the wave directly, since there is no earlier value to glide
            // from.
            if (!node.started) sm = next[i];
            else sm += (next[i] > sm ? node.optical_attack : node.optical_release) * (next[i] - sm);
        }
    }
    node.started = true;

    // The louder channel drives one detector, so both sides get the same depth.
    const double x = std::max(std::abs(static_cast<double>(left)), std::abs(static_cast<double>(right)));
    node.pick_peak = flush_tiny(std::max(x, node.pick_peak * node.peak_decay));
    node.pick_average = flush_tiny(node.pick_average + node.average_coeff * (node.pick_peak - node.pick_average));
    // The peak must exceed 1.28 times its average. On a steady level both settle together, so a
    // peak and average of 0.5 give 0.5 - 0.64, which is no rise.
    const double rise = node.pick_peak - 1.28 * node.pick_average;
    // With no rise the floor (a positive gain) leaves nothing above it: the attack measure is 0.
    double e = 0.0;
    if (!(rise <= 0.0)) {
        if (node.floor_stale) {
            node.floor_gain = std::pow(10.0, v[15] / 20.0);
            node.floor_stale = false;
        }
        // With a peak of 0.5, an average of 0.2 and a floor of 0.01, the rise is 0.244 and the
        // result 0.234 * 2 / 0.51, about 0.92.
        e = std::min(1.0, std::max(0.0, rise - node.floor_gain) * 2.0 / (node.pick_peak + node.floor_gain));
    }
    // A zero envelope stays zero however it recovers, so only a live one needs the recovery.
    if (node.pick_envelope == 0.0) {
        node.pick_envelope = flush_tiny(e);
    } else {
        if (node.recovery_stale) {
            node.recovery = std::exp(-1000.0 / (v[16] * node.sample_rate));
            node.recovery_stale = false;
        }
        node.pick_envelope = flush_tiny(std::max(node.pick_envelope * node.recovery, e));
    }
    const double scale = 1.0 - v[14] * node.pick_envelope;

    return {harmonic_band_step(node, 0, left, node.smoothed[0], node.smoothed[1], scale),
            harmonic_band_step(node, 1, right, node.smoothed[2], node.smoothed[3], scale)};
}

}  // namespace fx
