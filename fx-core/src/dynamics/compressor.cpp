/*
 * Computes compressor gains for stereo audio and also offers a simpler compressor that feeds a
 * peak guard. In the full version a frame passes through detector width, sidechain filters and a
 * peak or RMS detector, then through gain computers that smooth a reduction in dB, and leaves as
 * linear gains for the caller to apply. One linked computer and two per-channel ones share the
 * same settings but keep their own envelopes. Settings applied before the first frame take effect
 * at once; later ones move the smoothed targets, and a reset goes back to the first case.
 */
#include "fx/dynamics/compressor.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/clamp.hpp"
#include "dsp/decibels.hpp"
#include "dsp/sample_rate.hpp"
#include "dsp/smoothing.hpp"
#include "fx/spatial/wet_tone.hpp"

namespace fx {
namespace {

// 10^(dB/20) through expf, cheaper than powf on the per-frame path.
inline float db_to_gain(float db) { return std::exp(db * 0.11512925464970229f); }

float time_coefficient(float seconds, float fs) { return dsp::time_constant_coefficient_seconds(std::max(seconds, 1e-6f), fs); }

bool curve_differs(const CompressorCurve& a, const CompressorCurve& b) {
    // Float comparison: NaN always differs.
    return !(a.threshold == b.threshold && a.ratio == b.ratio && a.attack == b.attack && a.release == b.release &&
             a.knee == b.knee && a.makeup == b.makeup);
}

bool parameters_equal(const CompressorParameters& a, const CompressorParameters& b) {
    return a.high_pass_hz == b.high_pass_hz && a.low_pass_hz == b.low_pass_hz && a.rms_window_ms == b.rms_window_ms &&
           a.rms_blend == b.rms_blend && a.range_db == b.range_db && a.hold_ms == b.hold_ms &&
           a.adaptive_release == b.adaptive_release && a.link == b.link && a.listen == b.listen;
}

}  // namespace

// The ratio's lower limit of 1 keeps 1 / ratio - 1 at or below 0, so the curve can only reduce
// level, and it also rules out division by zero. A knee of 0 is allowed and selects the hard
// corner.
CompressorCurve sanitize_compressor_curve(const CompressorCurve& c) {
    return {dsp::sanitize_clamp(c.threshold, -20.0f, -120.0f, 0.0f), dsp::sanitize_clamp(c.ratio, 4.0f, 1.0f, 100.0f),
            dsp::sanitize_clamp(c.attack, 10.0f, 0.01f, 1000.0f),    dsp::sanitize_clamp(c.release, 120.0f, 1.0f, 5000.0f),
            dsp::sanitize_clamp(c.knee, 6.0f, 0.0f, 48.0f),          dsp::sanitize_clamp(c.makeup, 0.0f, -24.0f, 48.0f)};
}

// The sample rate has to be in place before the curve is configured, since every time coefficient
// is derived from it.
GainComputer new_gain_computer(float sample_rate, const CompressorCurve& curve) {
    GainComputer gc;
    gc.sample_rate = dsp::sanitize_sample_rate_at_least(sample_rate, 1000.0f);
    gc.adaptive_coeff = dsp::time_constant_coefficient_seconds(0.12f, gc.sample_rate);
    configure_gain_computer(gc, curve);
    return gc;
}

// Rederives only what depends on the curve. The envelope, hold counter and range are left alone,
// so a running computer can be retuned without its reduction jumping.
void configure_gain_computer(GainComputer& gc, const CompressorCurve& curve) {
    gc.curve = sanitize_compressor_curve(curve);
    const float fs = gc.sample_rate;
    gc.attack_coeff = time_coefficient(gc.curve.attack / 1000.0f, fs);
    gc.release_coeff = time_coefficient(gc.curve.release / 1000.0f, fs);
    // The slow release takes four times the set release; the adaptive amount decides how far the
    // step leans towards it.
    gc.slow_release_coeff = time_coefficient(4.0f * gc.curve.release / 1000.0f, fs);
    gc.makeup_gain = dsp::db_to_gain(gc.curve.makeup);
    // The detector's floor is -120 dB: when the knee reaches down to it, even digital silence
    // gets a reduction, so no level may skip the gain computer (-1 is below every magnitude).
    const float lower_edge = gc.curve.threshold - gc.curve.knee / 2.0f;
    // Caches the level below which the curve gives no reduction. For a threshold of -20 and a knee
    // of 6 the lower edge is -23 dB, so magnitudes up to about 0.0707 skip the logarithm.
    gc.quiet_level = lower_edge > kDetectorFloorDb + 0.01f ? dsp::db_to_gain(lower_edge - 0.01f) : -1.0f;
}

void set_gain_computer_dynamics(GainComputer& gc, float range_db, float hold_ms, float adaptive) {
    gc.range = dsp::sanitize_clamp(range_db, 0.0f, 0.0f, 72.0f);
    const float hold = dsp::sanitize_clamp(hold_ms, 0.0f, 0.0f, 500.0f);
    // Hold is counted in whole samples: 10 ms at 48000 Hz gives 480.
    const double samples = std::round(static_cast<double>(hold) * 0.001 * gc.sample_rate);
    gc.hold_samples = samples > 0.0 ? static_cast<std::uint64_t>(samples) : 0;
    // A shortened hold also applies to one already running, which would otherwise count down from
    // the old length.
    gc.hold_counter = std::min(gc.hold_counter, gc.hold_samples);
    gc.adaptive = dsp::sanitize_clamp(adaptive, 0.0f, 0.0f, 1.0f);
}

namespace {

// The static curve, inline in the per-frame step.
[[gnu::always_inline]] inline float curve_target(const CompressorCurve& c, float level_db) {
    // Returns the reduction as zero or a negative number of dB. With threshold -20, ratio 4 and
    // knee 6, a level of -8 is 12 over, and 12 times the slope of -0.75 gives -9.
    const float over = level_db - c.threshold;
    const float slope = 1.0f / c.ratio - 1.0f;
    if (c.knee > 0.0f && std::abs(over) < c.knee / 2.0f) {
        // Inside the knee a parabola joins the two straight parts. With the same settings, a level
        // at the threshold gives -0.75 * 9 / 12 = -0.5625, and at the upper edge, 3 over, it gives
        // -2.25, which is just what the straight line yields there.
        const float x = over + c.knee / 2.0f;
        return slope * x * x / (2.0f * c.knee);
    }
    return over > 0.0f ? slope * over : 0.0f;
}

// Detector level in dB: 20 log10(x) as (20 / ln 10) ln(x); -120 when not finite.
inline float detector_level(float detector) {
    // The 1e-6 floor equals -120 dB and keeps the logarithm away from zero.
    return std::isfinite(detector) ? 8.685889638065036f * std::log(std::max(std::abs(detector), 1e-6f))
                                   : kDetectorFloorDb;
}

// One step from a detector value whose level, when it is needed, comes from `level_of`.
template <typename LevelOf>
[[gnu::always_inline]] inline float step_with_level(GainComputer& gc, float detector, LevelOf level_of) {
    // The comparison below is negated so that a NaN detector goes through the level function
    // instead of being taken for silence.
    float target = 0.0f;
    // Below the knee's lower edge (with a margin far above rounding) the target is exactly 0,
    // so the logarithm is skipped there.
    if (!(std::abs(detector) <= gc.quiet_level)) target = curve_target(gc.curve, level_of());
    // A range of 0 means no limit; otherwise it caps the depth, so a range of 6 turns a target of
    // -9 into -6.
    if (gc.range > 0.0f) target = std::max(target, -gc.range);
    if (gc.adaptive > 0.0f) {
        // Follows how deep the recent reduction has been, scaled so that 12 dB or more counts as
        // 1. A target of -6 therefore pulls the envelope towards 0.5.
        gc.adaptive_env = dsp::one_pole_step(gc.adaptive_env, std::clamp(target / -12.0f, 0.0f, 1.0f), gc.adaptive_coeff);
    } else {
        gc.adaptive_env = 0.0f;
    }
    float coefficient;
    // The state is a reduction in dB, so attack means moving down towards a deeper target.
    // Equality belongs here as well, so a steady reduction keeps rearming the hold and the
    // countdown starts only once the target rises above the state.
    if (target < 0.0f && gc.state >= target) {
        coefficient = gc.attack_coeff;
        gc.hold_counter = gc.hold_samples;
    } else if (gc.hold_counter > 0) {
        --gc.hold_counter;
        // A coefficient of 0 freezes the reduction for the length of the hold.
        coefficient = 0.0f;
    } else {
        // Blends from the normal to the slow release. With an envelope of 0.5 and an adaptive
        // amount of 1, the coefficient lies halfway between the two.
        coefficient = gc.release_coeff + gc.adaptive_env * gc.adaptive * (gc.slow_release_coeff - gc.release_coeff);
    }
    gc.state = dsp::one_pole_step(gc.state, target, coefficient);
    return gc.state;
}

}  // namespace

float gain_computer_target(const CompressorCurve& c, float level_db) { return curve_target(c, level_db); }

// The level is passed as a callable so that the logarithm is taken only when the detector is above
// the quiet level.
float step_gain_computer(GainComputer& gc, float detector) {
    return step_with_level(gc, detector, [&] { return detector_level(detector); });
}

CompressorSidechain new_compressor_sidechain(double sample_rate) {
    CompressorSidechain sc;
    sc.sample_rate = sample_rate;
    sc.filters = new_stereo_cut_filter(sample_rate);
    sc.rms_coeff = new_smoothed_value(dsp::time_constant_coefficient_ms(12.0, sample_rate), 12.0, sample_rate);
    sc.blend = new_smoothed_value(0.0, 12.0, sample_rate);
    return sc;
}

void set_compressor_sidechain_filters(CompressorSidechain& sc, double high_pass_hz, double low_pass_hz,
                                      double rms_ms, double blend, bool started) {
    set_cut_filter_frequencies(sc.filters, high_pass_hz, low_pass_hz, started);
    // The window is limited to 1 to 80 ms before it becomes a coefficient, and it is the
    // coefficient, not the window, that gets smoothed.
    const double window = dsp::sanitize_clamp(rms_ms, 12.0, 1.0, 80.0);
    sc.rms_coeff.target = dsp::time_constant_coefficient_ms(window, sc.sample_rate);
    // A NaN blend leaves the previous target in place.
    if (!std::isnan(blend)) sc.blend.target = dsp::clamp_ordered(blend, 0.0, 1.0);
    if (!started) {
        sc.rms_coeff.current = sc.rms_coeff.target;
        sc.blend.current = sc.blend.target;
    }
}

// Moves the smoothed controls onto their targets and empties the filters and mean squares, so old
// audio cannot leak into the next detection while the settings survive.
void reset_compressor_sidechain(CompressorSidechain& sc) {
    snap_smoothed_value(sc.rms_coeff);
    snap_smoothed_value(sc.blend);
    reset_stereo_cut_filter(sc.filters);
    sc.mean_square = {0.0, 0.0};
}

namespace {

// The sidechain step, inline in the compressor's frame.
[[gnu::always_inline]] inline SidechainFrame sidechain_frame(CompressorSidechain& sc, float left, float right) {
    // Non-finite input becomes silence before it can reach the recursive filters or the mean
    // squares, where it would persist.
    StereoFrame y{std::isfinite(left) ? left : 0.0, std::isfinite(right) ? right : 0.0};
    if (!cut_stage_at_rest(sc.filters.low_cut)) y = process_cut_filter_stage_as<true>(sc.filters.low_cut, y);
    if (!cut_stage_at_rest(sc.filters.high_cut)) y = process_cut_filter_stage_as<false>(sc.filters.high_cut, y);
    const double coeff = advance_smoothed_value(sc.rms_coeff);
    const double blend = advance_smoothed_value(sc.blend);
    // Each channel's value goes straight into the result (through a small array, the two halves
    // would be stored separately and then read back as one, which stalls the load).
    const auto detect = [&](int ch) {
        double& ms = sc.mean_square[ch];
        // The mean square advances even while the blend is 0, so the RMS value is already current
        // when the blend rises. Tiny values are then set to exactly 0 to cut off the decaying
        // tail.
        ms = dsp::one_pole_step(ms, y[ch] * y[ch], coeff);
        if (ms < 1e-24) ms = 0.0;
        const double magnitude = std::abs(y[ch]);
        // Blend moves from peak at 0 to RMS at 1. With a magnitude of 0.5, a mean square of 0.09
        // and a blend of 0.5, the result is 0.5 + (0.3 - 0.5) * 0.5 = 0.4.
        return blend == 0.0 ? magnitude : magnitude + (std::sqrt(ms) - magnitude) * blend;
    };
    const double detector_left = detect(0);
    const double detector_right = detect(1);
    return {y[0], y[1], detector_left, detector_right};
}

}  // namespace

SidechainFrame process_compressor_sidechain(CompressorSidechain& sc, float left, float right) {
    return sidechain_frame(sc, left, right);
}

Compressor new_compressor(float sample_rate, const CompressorCurve& curve) {
    const float fs = dsp::sanitize_sample_rate(sample_rate);
    Compressor c;
    c.sidechain = new_compressor_sidechain(fs);
    // All three computers start as identical copies, which is what lets later updates derive
    // settings once and copy them across.
    c.linked = c.left = c.right = new_gain_computer(fs, curve);
    c.link = new_smoothed_value(1.0, 16.0, fs);
    c.listen = new_smoothed_value(0.0, 8.0, fs);
    c.detector_width = new_smoothed_value(1.0, 12.0, fs);
    return c;
}

void set_compressor_curve(Compressor& c, const CompressorCurve& curve) {
    if (!curve_differs(curve, c.linked.curve)) return;
    // The three computers share one sample rate, so they share one design: derive it once.
    configure_gain_computer(c.linked, curve);
    // Only settings are copied. Each channel keeps its own state, adaptive envelope and hold
    // counter, so a curve change does not disturb its current reduction. A new field derived from
    // the curve must be added to this list too.
    for (GainComputer* gc : {&c.left, &c.right}) {
        gc->curve = c.linked.curve;
        gc->attack_coeff = c.linked.attack_coeff;
        gc->release_coeff = c.linked.release_coeff;
        gc->slow_release_coeff = c.linked.slow_release_coeff;
        gc->makeup_gain = c.linked.makeup_gain;
        gc->quiet_level = c.linked.quiet_level;
    }
}

void set_compressor_parameters(Compressor& c, const CompressorParameters& p) {
    // Unchanged parameters return early, which spares the trigonometry and exponentials. A stored
    // listen value of 2 forces the update through even when the fields match.
    if (c.last_parameters.listen != 2 && parameters_equal(p, c.last_parameters)) return;
    c.last_parameters = p;
    const bool started = c.started != 0;
    set_compressor_sidechain_filters(c.sidechain, p.high_pass_hz, p.low_pass_hz, p.rms_window_ms, p.rms_blend, started);
    // A non-finite link keeps the earlier target. For listen, only the lowest bit counts.
    if (std::isfinite(p.link)) c.link.target = dsp::clamp_ordered(static_cast<double>(p.link), 0.0, 1.0);
    c.listen.target = (p.listen & 1u) ? 1.0 : 0.0;
    if (!started) {
        c.link.current = c.link.target;
        c.listen.current = c.listen.target;
    }
    // One derivation for the three computers (they share a sample rate); each keeps its own hold.
    set_gain_computer_dynamics(c.linked, p.range_db, p.hold_ms, p.adaptive_release);
    for (GainComputer* gc : {&c.left, &c.right}) {
        gc->range = c.linked.range;
        gc->hold_samples = c.linked.hold_samples;
        gc->hold_counter = std::min(gc->hold_counter, gc->hold_samples);
        gc->adaptive = c.linked.adaptive;
    }
}

void reset_compressor(Compressor& c) {
    // With this cleared, the next parameter change snaps its controls instead of gliding, until a
    // frame is processed.
    c.started = 0;
    for (GainComputer* gc : {&c.linked, &c.left, &c.right}) {
        gc->state = 0.0f;
        gc->adaptive_env = 0.0f;
        gc->hold_counter = 0;
    }
    reset_compressor_sidechain(c.sidechain);
    snap_smoothed_value(c.link);
    snap_smoothed_value(c.listen);
    snap_smoothed_value(c.detector_width);
    c.reduction_db = 0.0f;
}

// Advances every envelope by one sample and returns gains with the detector and sidechain signals;
// the input audio itself is not multiplied here. It must run once per frame, in order.
CompressorFrameResult process_compressor_frame(Compressor& c, float left, float right) {
    c.started = 1;
    const double w = advance_smoothed_value(c.detector_width);
    // Narrows the detector signal around its mid. With left 0.8, right 0.2 and a width of 0.5, the
    // mid is 0.5 and the channels become 0.65 and 0.35. Widths of exactly 1 and 0 take shortcuts
    // with the same meaning.
    if (w != 1.0) {
        const float mid = (left + right) / 2.0f;
        if (w != 0.0) {
            left = static_cast<float>(mid + (left - mid) * w);
            right = static_cast<float>(mid + (right - mid) * w);
        } else {
            left = right = mid;
        }
    }
    const SidechainFrame sc = sidechain_frame(c.sidechain, left, right);

    const double old_link = c.link.current;
    const double link = advance_smoothed_value(c.link);
    // While fully linked, only the linked computer is stepped, so the channel computers hold old
    // envelopes. On leaving full link they take over its state, adaptive envelope and hold, which
    // avoids a jump in gain.
    if (old_link == 1.0 && link < 0.9999999701976776) {
        for (GainComputer* gc : {&c.left, &c.right}) {
            gc->state = c.linked.state;
            gc->adaptive_env = c.linked.adaptive_env;
            gc->hold_counter = c.linked.hold_counter;
        }
    }
    const auto detector_left = static_cast<float>(sc.detector_left);
    const auto detector_right = static_cast<float>(sc.detector_right);
    // Using the louder channel gives both sides the same reduction, so the stereo image does not
    // shift.
    const float linked_detector = static_cast<float>(std::max(sc.detector_left, sc.detector_right));
    float left_db, right_db;
    if (link == 1.0) {
        left_db = right_db = step_with_level(c.linked, linked_detector, [&] { return detector_level(linked_detector); });
    } else {
        // The linked level is the larger channel's level (the logarithm is monotonic), so each
        // channel's logarithm is taken once and shared.
        const float level_left = detector_level(detector_left);
        const float level_right = detector_level(detector_right);
        // The linked computer keeps running during partial link, so its envelope is up to date
        // when the link returns to 1.
        const float linked_db = step_with_level(c.linked, linked_detector, [&] {
            return linked_detector == detector_left ? level_left : level_right;
        });
        const float l = step_with_level(c.left, detector_left, [&] { return level_left; });
        const float r = step_with_level(c.right, detector_right, [&] { return level_right; });
        // The mix is done in dB. With a channel at -6, the linked value at -10 and a link of 0.25,
        // the result is -7.
        left_db = static_cast<float>(l + (linked_db - l) * link);
        right_db = static_cast<float>(r + (linked_db - r) * link);
    }
    // Reductions are negative, so the minimum reports the more strongly compressed channel.
    c.reduction_db = std::min(left_db, right_db);

    CompressorFrameResult result;
    result.detector_left = left;
    result.detector_right = right;
    result.gain_left = db_to_gain(left_db) * c.linked.makeup_gain;
    // Linked channels (the common case) share one exponential.
    result.gain_right = right_db == left_db ? result.gain_left : db_to_gain(right_db) * c.linked.makeup_gain;
    result.sidechain_left = static_cast<float>(sc.filtered_left);
    result.sidechain_right = static_cast<float>(sc.filtered_right);
    advance_smoothed_value(c.listen);
    // Ends the fade-out at exactly 0 instead of leaving a tiny remainder.
    if (c.listen.target == 0.0 && c.listen.current < 1e-8) c.listen.current = 0.0;
    result.listen = static_cast<float>(c.listen.current);
    return result;
}

PeakGuardedCompressor new_peak_guarded_compressor(float sample_rate, const PeakGuardedCompressorSettings& s) {
    PeakGuardedCompressor node;
    node.sample_rate = dsp::sanitize_wide_sample_rate(sample_rate);
    node.guard = new_peak_guard(node.sample_rate, PeakGuardSettings{});
    set_peak_guard_ceiling_release(node.guard, s.ceiling, s.release_ms);
    node.enabled = s.enabled & 1u;
    // The gain computer exists only once the compressor has been enabled, so users of it must
    // check for its presence.
    if (node.enabled) node.gain = new_gain_computer(node.sample_rate, s.curve);
    return node;
}

void configure_peak_guarded_compressor(PeakGuardedCompressor& node, const PeakGuardedCompressorSettings& s) {
    const bool enable = (s.enabled & 1u) != 0;
    // Already running, the computer is only retuned and keeps its envelope. Switching on from the
    // disabled state builds a new one, so reduction left over from an earlier use does not return.
    if (enable && node.enabled && node.gain) {
        configure_gain_computer(*node.gain, s.curve);
    } else if (enable) {
        node.gain = new_gain_computer(node.sample_rate, s.curve);
    }
    node.enabled = enable ? 1 : 0;
    set_peak_guard_ceiling_release(node.guard, s.ceiling, s.release_ms);
}

std::pair<float, float> process_peak_guarded_compressor_frame(PeakGuardedCompressor& node, float left, float right) {
    // With compression off, the audio still goes through the peak guard.
    if (!node.enabled || !node.gain) return process_peak_guard_frame(node.guard, left, right);
    if (!std::isfinite(left)) left = 0.0f;
    if (!std::isfinite(right)) right = 0.0f;
    // Both channels get one gain taken from the louder peak. The guard comes last so that it sees
    // the signal after makeup gain has been added.
    const float db = step_gain_computer(*node.gain, std::max(std::abs(left), std::abs(right)));
    const float gain = db_to_gain(db) * node.gain->makeup_gain;
    return process_peak_guard_frame(node.guard, left * gain, right * gain);
}

// Clears the running state only; the curve, enable flag and guard settings are not touched here.
void reset_peak_guarded_compressor(PeakGuardedCompressor& node) {
    clear_peak_guard_state(node.guard);
    if (node.gain) {
        node.gain->state = 0.0f;
        node.gain->adaptive_env = 0.0f;
        node.gain->hold_counter = 0;
    }
}

}  // namespace fx
