/*
 * Runs a stereo multi-tap delay one frame at a time over a single interleaved history ring.
 * Configuring only stores settings; the frame call polls them, works out each tap's delay and
 * crossfades to it when it moves. The tap reads are panned and summed into the wet signal, while
 * one chosen tap is filtered, crossfed, saturated and written back to the ring with the input.
 * Every read of a frame comes before its single push. The wet sum then passes the tone stage and
 * is ducked by the input level before the mix. After a reset the first frame takes its delays and
 * derived controls at once, without a fade.
 */
#include "fx/spatial/pattern.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/clamp.hpp"
#include "dsp/decibels.hpp"
#include "dsp/ring.hpp"
#include "dsp/smoothing.hpp"
#include "fx/library_float.hpp"
#include "fx/one_pole.hpp"
#include "fx/tempo.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

// Positions in the settings block, so the order matters. Tap k has its three values from kFirstTap
// + 3k on: with kFirstTap at 14, tap 2 has its time factor at 20, level at 21 and pan at 22.
enum Param : std::size_t {
    kMix, kBaseTime, kDivision, kFeedback, kFeedbackTap, kCrossfeed, kFeedbackLowCut, kFeedbackHighCut,
    kWetLowCut, kWetHighCut, kDuckDepth, kDuckRecovery, kWidth, kWetTrim, kFirstTap,
};
// Per tap: time factor, level, pan.
constexpr std::size_t kTapStride = 3;
// Settings 6 to 13 are mirrored in cached_controls, so cache[i] stands for settings[6 + i]. Moving
// an enumerator within that range also shifts the literal cache indices in apply_controls.
constexpr std::size_t kFirstControl = kFeedbackLowCut;
constexpr std::size_t kControls = 8;
constexpr float kHalfSqrt2 = 0.70710677f;

// NaN compares unequal to everything, itself included, so a cache filled with it makes the next
// control update derive every value.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();


// Each crossfed feedback value stays below 2 in magnitude.
double soft_saturate(double x) {
    // Up to 1 the value passes unchanged; beyond that 2 - 1/a takes over, meeting the straight
    // part with the same value and slope at 1. An input of -4 gives -(2 - 0.25) = -1.75.
    const double a = std::abs(x);
    return a <= 1.0 ? x : std::copysign(2.0 - 1.0 / a, x);
}

// Recomputes only the groups whose settings differ from the cache, as update_controls has found at
// least one change.
void apply_controls(PatternDelay& d) {
    const auto& s = d.settings;
    auto& cache = d.cached_controls;
    if (s[kFeedbackLowCut] != cache[0] || s[kFeedbackHighCut] != cache[1]) {
        set_cut_filter_frequencies(d.feedback_filter, s[kFeedbackLowCut], s[kFeedbackHighCut], d.running);
    }
    if (s[kWetLowCut] != cache[2] || s[kWetHighCut] != cache[3] || s[kWidth] != cache[6]) {
        set_wet_tone_stage(d.post, s[kWetLowCut], s[kWetHighCut], s[kWidth]);
    }
    // Kept as gain minus one, so that the divisor envelope * factor + 1 is 1 in silence and the
    // full gain at envelope 1. A gain of 2 gives factor 1 and halves the wet signal at full
    // envelope.
    if (s[kDuckDepth] != cache[4]) d.duck_factor = static_cast<float>(dsp::db_to_gain(s[kDuckDepth]) - 1.0);
    if (s[kDuckRecovery] != cache[5]) {
        d.duck_release = static_cast<float>(dsp::time_constant_coefficient_ms(s[kDuckRecovery], d.fs));
    }
    if (s[kWetTrim] != cache[7]) d.wet_trim_gain = db_gain_float(s[kWetTrim]);
    // Must come last: the comparisons above need the values of the previous update.
    std::copy_n(s.begin() + kFirstControl, kControls, cache.begin());
}

// Controls that involve exponentials are compared every fs / 2000 frames (0.5 ms).
void update_controls(PatternDelay& d) {
    if (d.control_countdown > 0) {
        --d.control_countdown;
        return;
    }
    // The current frame counts as one, hence the minus 1: at 48000 Hz the interval is 24, so 23
    // frames are skipped. The floor of 1 keeps the unsigned subtraction from wrapping.
    d.control_countdown = std::max<std::uint64_t>(static_cast<std::uint64_t>(d.fs / 2000.0), 1) - 1;
    if (!std::equal(d.cached_controls.begin(), d.cached_controls.end(), d.settings.begin() + kFirstControl)) {
        apply_controls(d);
    }
}

double base_time_ms(const ParameterBlock<kPatternDelayParameters>& s, double tempo_bpm) {
    // A division that rounds to 0 selects the free base time; a higher one selects a note length
    // that follows the tempo.
    const double division = std::round(s[kDivision]);
    double base = s[kBaseTime];
    if (division > 0.0) {
        const double tempo = std::isfinite(tempo_bpm) ? positive_tempo_or_default(tempo_bpm) : kDefaultTempoBpm;
        // Beats to milliseconds: one beat at 120 BPM is 60000 / 120 = 500 ms.
        base = timing_division_beats(static_cast<std::size_t>(std::min(division, 7.0))) * 60000.0 / tempo;
    }
    // NaN has to be replaced before the clamp, since it has no order against the bounds. The clamp
    // also covers tempo times: one beat at 30 BPM is 2000 ms and is held to 1500.
    if (std::isnan(base)) base = 360.0;
    return dsp::clamp_ordered(base, 20.0, 1500.0);
}

using Lanes = float __attribute__((vector_size(16)));

// The ring indices of the four frames a cubic read at `delay` uses (delay - 1 .. delay + 2),
// and its fraction.
struct CubicFrames {
    // Newest first: at[0] is delay k - 1 and at[3] is delay k + 2. The fraction t runs from at[1]
    // towards at[2].
    std::array<std::uint64_t, 4> at;
    float t;
};

[[gnu::always_inline]] inline CubicFrames cubic_frames(const StereoHistoryRing& ring, double delay) {
    const auto whole = static_cast<std::int64_t>(delay);
    const auto k = static_cast<std::uint64_t>(whole);
    const float t = static_cast<float>(delay - static_cast<double>(whole));
    const std::uint64_t w = ring.write_pos, n = ring.length;
    // Below the write position, or wholly above it once wrapped: four neighbouring slots.
    if (k >= 1 && (k + 2 <= w || k >= w + 2)) {
        const std::uint64_t at = k + 2 <= w ? w - k : w + n - k;
        return {{at + 1, at, at - 1, at - 2}, t};
    }
    // Near the wrap: delay k's slot, then its neighbours one slot either side, wrapping.
    const std::uint64_t at = k > w ? w + n - k : w - k;
    // Indices are unsigned, so slot 0 is replaced by the length before subtracting. In the same
    // ring, delay 9 reads slots 2, 1, 0, 99.
    const std::uint64_t older = (at == 0 ? n : at) - 1;
    return {{at + 1 == n ? 0 : at + 1, at, older, (older == 0 ? n : older) - 1}, t};
}

// read_history_cubic of both channels at one delay, as lanes (left, right, 0, 0).
[[gnu::always_inline]] inline Lanes read_cubic_pair(const StereoHistoryRing& ring, double delay) {
    const CubicFrames a = cubic_frames(ring, delay);
    const float* samples = ring.samples.data();
    // Left and right of a frame lie side by side, so frame i starts at sample 2i; the two upper
    // lanes are unused.
    const auto load = [&](std::size_t i) { return Lanes{samples[2 * a.at[i]], samples[2 * a.at[i] + 1], 0.0f, 0.0f}; };
    return cubic_lanes(load(0), load(1), load(2), load(3), Lanes{a.t, a.t, 0.0f, 0.0f});
}

// read_history_cubic of both channels at two delays in one evaluation, as lanes (left a,
// right a, left b, right b).
[[gnu::always_inline]] inline Lanes read_cubic_two(const StereoHistoryRing& ring, double delay_a, double delay_b) {
    const CubicFrames a = cubic_frames(ring, delay_a);
    const CubicFrames b = cubic_frames(ring, delay_b);
    const float* samples = ring.samples.data();
    const auto load = [&](std::size_t i) {
        return Lanes{samples[2 * a.at[i]], samples[2 * a.at[i] + 1], samples[2 * b.at[i]], samples[2 * b.at[i] + 1]};
    };
    return cubic_lanes(load(0), load(1), load(2), load(3), Lanes{a.t, a.t, b.t, b.t});
}

// A tap's read of both channels, crossfaded while its delay moves: the old and the new delay
// are read together.
[[gnu::always_inline]] inline std::array<float, 2> read_tap(const StereoHistoryRing& ring, const CrossfadePoint<double>& tap) {
    // A finished fade needs only the new delay, which saves half of the lanes' work.
    if (tap.weight >= 1.0f) {
        const Lanes to = read_cubic_pair(ring, tap.to);
        return {to[0], to[1]};
    }
    const Lanes both = read_cubic_two(ring, tap.from, tap.to);
    // Swapping the halves puts the new delay's pair under the old delay's pair, so one lane
    // operation blends both channels. Only the two low lanes of the result count.
    const Lanes to{both[2], both[3], both[0], both[1]};
    const Lanes value = both + (to - both) * tap.weight;
    return {value[0], value[1]};
}

// read_history_linear of both channels at one delay.
[[gnu::always_inline]] inline std::array<float, 2> read_linear_pair(const StereoHistoryRing& ring, double delay) {
    const auto whole = static_cast<std::int64_t>(delay);
    const auto k = static_cast<std::uint64_t>(whole);
    const auto a = stereo_history_at(ring, k);
    const auto b = stereo_history_at(ring, k + 1);
    // A delay of 10.25 gives the frame 10 back plus a quarter of the step towards the older frame
    // 11.
    const float fraction = static_cast<float>(delay - static_cast<double>(whole));
    return {a[0] + (b[0] - a[0]) * fraction, a[1] + (b[1] - a[1]) * fraction};
}

// The feedback source: a tap's linear read of both channels, crossfaded while its delay moves.
std::array<float, 2> read_feedback_tap(const StereoHistoryRing& ring, const CrossfadePoint<double>& tap) {
    const auto to = read_linear_pair(ring, tap.to);
    if (tap.weight == 1.0f) return to;
    const auto from = read_linear_pair(ring, tap.from);
    return {from[0] + tap.weight * (to[0] - from[0]), from[1] + tap.weight * (to[1] - from[1])};
}

StereoHistoryRing new_stereo_history_ring(std::uint64_t length) {
    StereoHistoryRing ring;
    ring.samples.assign(2 * length, 0.0f);
    ring.length = length;
    return ring;
}

// Subnormal input is stored as 0, as every history ring does.
void push_stereo_history_frame(StereoHistoryRing& ring, float left, float right) {
    // Overwrites the slot at the write position and then advances, so the next frame finds this
    // one at delay 1.
    float* slot = ring.samples.data() + 2 * ring.write_pos;
    slot[0] = flush_subnormal(left);
    slot[1] = flush_subnormal(right);
    dsp::advance_ring(ring.write_pos, ring.length);
}

}  // namespace

PatternDelay new_pattern_delay(const PatternDelayStorage& storage, std::span<const double> values) {
    const double fs = storage.sample_rate;
    // Six seconds covers a time factor of 4 at the longest base time of 1500 ms. The three extra
    // slots keep the two older neighbours of a cubic read inside the ring.
    const auto needed = static_cast<std::uint64_t>(std::ceil(6000.0 * fs / 1000.0)) + 3;
    support::require_invariant(storage.plan.rings.size() == 2 && storage.plan.rings[0].length >= needed &&
                                   storage.plan.rings[1].length >= needed,
                               "pattern delay rings hold six seconds at their sample rate");
    // The two channels are read at one index.
    support::require_invariant(storage.plan.rings[0].length == storage.plan.rings[1].length,
                               "pattern delay rings have one length");
    PatternDelay d;
    d.fs = fs;
    // Fades last 24 ms, which is 1152 steps at 48000 Hz. The zero delays set below are
    // placeholders: a frame that finds running false rebuilds the fades at their real targets and
    // keeps only the step count.
    const auto steps = static_cast<std::uint64_t>(std::llround(0.024 * fs));
    d.taps.fill(new_delay_crossfade(0.0, steps));
    d.feedback_tap = new_delay_crossfade(std::uint64_t{0}, steps);
    d.cached_controls.fill(kNan);
    d.history = new_stereo_history_ring(storage.plan.rings[0].length);
    d.settings = initial_parameter_block<kPatternDelayParameters>(NodeKindCode::PatternDelay, values, "pattern delay");
    d.feedback_filter = new_stereo_cut_filter(fs);
    d.post = new_wet_tone_stage(storage.sample_rate);
    d.duck_attack = static_cast<float>(dsp::time_constant_coefficient_ms(4.0, fs));
    return d;
}

// Touches only the settings. The filters, ducking and trim follow at the next control update,
// while delays, levels and mix are read from the settings by the next frame.
void configure_pattern_delay(PatternDelay& delay, const ParameterBlock<kPatternDelayParameters>& values) {
    if (same_parameter_block(values, delay.settings)) return;  // the graph hands over an unchanged block every frame
    sanitize_parameters(NodeKindCode::PatternDelay, values, delay.settings, delay.settings);
}

void reset_pattern_delay(PatternDelay& delay) {
    std::fill(delay.history.samples.begin(), delay.history.samples.end(), 0.0f);
    delay.history.write_pos = 0;
    reset_stereo_cut_filter(delay.feedback_filter);
    reset_wet_tone_stage(delay.post);
    // Tells the next frame to rebuild the tap fades at their targets, so they need no clearing
    // here. The zero countdown and NaN cache below make that frame derive all controls too; the
    // settings themselves are kept.
    delay.running = false;
    delay.duck_envelope = 0.0f;
    delay.control_countdown = 0;
    delay.cached_controls.fill(kNan);
}

std::pair<double, double> process_pattern_delay_frame(PatternDelay& d, double left, double right, double tempo_bpm) {
    const auto& s = d.settings;
    update_controls(d);
    // The base time in samples, which each tap scales by its own factor: 500 ms at 48000 Hz is
    // 24000, and a factor of 0.5 puts a tap at 12000.
    const double v = base_time_ms(s, tempo_bpm) * d.fs / 1000.0;

    std::array<CrossfadePoint<double>, kPatternTaps> points;
    for (std::size_t k = 0; k < kPatternTaps; ++k) {
        const double target = s[kFirstTap + kTapStride * k] * v;
        if (!d.running) d.taps[k] = new_delay_crossfade(target, d.taps[k].steps);
        // Advanced even for a tap at level 0, so a tap that is turned up later reads at its
        // current delay.
        points[k] = advance_delay_crossfade(d.taps[k], target);
    }
    const auto tap_index = static_cast<std::uint64_t>(std::min(std::max(s[kFeedbackTap], 0.0), 7.0));
    if (!d.running) d.feedback_tap = new_delay_crossfade(tap_index, d.feedback_tap.steps);
    const auto source = advance_delay_crossfade(d.feedback_tap, tap_index);
    // Set only after the taps and the feedback source have both had the chance to start without a
    // fade.
    d.running = true;

    // Two resting taps share one evaluation.
    std::array<double, kPatternTaps> levels;
    for (std::size_t k = 0; k < kPatternTaps; ++k) levels[k] = s[kFirstTap + kTapStride * k + 1];
    std::array<std::array<float, 2>, kPatternTaps> reads{};
    for (std::size_t k = 0; k < kPatternTaps; k += 2) {
        const bool first = levels[k] != 0.0, second = levels[k + 1] != 0.0;
        if (first && second && points[k].weight >= 1.0f && points[k + 1].weight >= 1.0f) {
            const Lanes both = read_cubic_two(d.history, points[k].to, points[k + 1].to);
            reads[k] = {both[0], both[1]};
            reads[k + 1] = {both[2], both[3]};
            continue;
        }
        if (first) reads[k] = read_tap(d.history, points[k]);
        if (second) reads[k + 1] = read_tap(d.history, points[k + 1]);
    }

    double wet_left = 0.0, wet_right = 0.0;
    for (std::size_t k = 0; k < kPatternTaps; ++k) {
        const double level = levels[k];
        if (level == 0.0) continue;
        const auto [tap_left, tap_right] = reads[k];
        const double l = tap_left, r = tap_right;
        const double pan = s[kFirstTap + kTapStride * k + 2];
        const double a = std::abs(pan);
        // Panning folds both channels into the near side instead of just fading the far one. With
        // l = r = 1 and pan -0.5, centre is 0.707, so left gets 0.5 + 0.707 and right 0.5; at pan
        // 0 the channels pass unchanged.
        const double centre = a * kHalfSqrt2 * (l + r);
        if (pan < 0.0) {
            wet_left += level * ((1.0 - a) * l + centre);
            wet_right += level * (1.0 - a) * r;
        } else {
            wet_left += level * (1.0 - a) * l;
            wet_right += level * ((1.0 - a) * r + centre);
        }
    }

    StereoFrame fb;
    {
        // Uses the tap's delay but not its level, so a tap that is silent in the wet sum can still
        // drive the feedback.
        const auto to = read_feedback_tap(d.history, points[source.to]);
        if (source.weight >= 1.0f) {
            fb = {to[0], to[1]};
        } else {
            const auto from = read_feedback_tap(d.history, points[source.from]);
            fb = {from[0] + (to[0] - from[0]) * source.weight, from[1] + (to[1] - from[1]) * source.weight};
        }
    }
    fb = process_cut_filter_stage_as<true>(d.feedback_filter.low_cut, fb);
    fb = process_cut_filter_stage_as<false>(d.feedback_filter.high_cut, fb);
    const double c = s[kCrossfeed];
    // Crossfeed 0 keeps each channel on its own side, 0.5 feeds both sides the average, and 1
    // swaps them so that repeats alternate.
    const double xl = c * fb[1] + (1.0 - c) * fb[0];
    const double xr = c * fb[0] + (1.0 - c) * fb[1];
    // Saturation comes before the feedback gain, so the added term stays below twice that gain
    // however loud the history is.
    push_stereo_history_frame(d.history, static_cast<float>(left + s[kFeedback] * soft_saturate(xl)),
                              static_cast<float>(right + s[kFeedback] * soft_saturate(xr)));

    // Ducking follows the louder channel of the dry input, capped at 1 so that loud input cannot
    // duck beyond the set depth.
    const float e_in = static_cast<float>(std::min(std::max(std::abs(left), std::abs(right)), 1.0));
    d.duck_envelope =
        flush_subnormal(d.duck_envelope + (e_in - d.duck_envelope) * (d.duck_envelope < e_in ? d.duck_attack : d.duck_release));

    const auto [post_left, post_right] = process_wet_tone_frame_wide(d.post, wet_left, wet_right);
    const double mix = s[kMix];
    // Returns the exact input, but only after the ring, filters and envelope have advanced, so
    // raising the mix later brings in a delay that is already running.
    if (mix == 0.0) return {left, right};
    const double gain = d.wet_trim_gain / (d.duck_factor * d.duck_envelope + 1.0);
    return {left * (1.0 - mix) + post_left * gain * mix, right * (1.0 - mix) + post_right * gain * mix};
}

}  // namespace fx
