/*
 * Limits stereo peaks by delaying the signal and lowering the gain before a peak leaves. Each
 * frame is trimmed, split by a contour between the gains of two neighbouring blocks, and passed to
 * the peak detector, whose estimate lowers the required gains in the first two values of a slot.
 * Once no later frame can change a block's slot, compute_applied_gains fills its last two values
 * with applied gains. Frames leaving the look-ahead ring are faded between two finished slots. The
 * eight slots form a ring indexed by block number.
 */
#include "fx/loudness/limiter.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/clamp.hpp"
#include "dsp/decibels.hpp"
#include "dsp/sample_rate.hpp"
#include "dsp/smoothing.hpp"

namespace fx {
namespace {

// cos(pi/16): a fixed margin below the ceiling for what the 8x estimate may still miss.
constexpr float kCeilingMargin = 0.98078525f;


// A NaN loses to the other value; the result is NaN only if both are.
float nan_aware_min(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b)); }

void fill_slots(TruePeakLimiter& l) {
    for (auto& s : l.slots) s = {1.0f, 1.0f, 1.0f, 1.0f};
}

// Applied gains of the block that just ended its lookahead window: the required gains pulled
// toward their common minimum by the transient link, the envelope of how hard the limiter works,
// then per channel an instant drop, a hold, or a release slowed by that envelope; while both
// channels are reduced, the release link holds the faster-recovering one back to the other's step.
void compute_applied_gains(TruePeakLimiter& l, std::size_t slot_index) {
    auto& slot = l.slots[slot_index];
    const LimiterSettings& s = l.settings;
    const float required_left = slot[0], required_right = slot[1];
    const float m = nan_aware_min(required_left, required_right);
    // With required gains 0.5 and 0.8, a link of 1 sets both to 0.5, and a link of 0.5 puts the
    // right one at 0.65.
    std::array<float, 2> target{required_left + (m - required_left) * s.transient_link,
                                required_right + (m - required_right) * s.transient_link};
    const std::array<float, 2> current = l.applied;
    // Rounded up to whole blocks: a hold of 10 ms with blocks of 3 ms lasts 4 blocks.
    const auto hold_blocks = static_cast<std::uint64_t>(std::ceil(s.hold_ms / l.block_ms));
    for (int ch = 0; ch < 2; ++ch) {
        // Reads the target before hold or release change it, so the envelope follows the reduction
        // asked for, not the one applied.
        l.envelope[ch] = dsp::one_pole_step(l.envelope[ch], 1.0f - target[ch], l.envelope_coeff);
        // A drop is taken whole and restarts the hold; the ramp at the output spreads it over a
        // block. A rise below 1e-6 falls through all branches and takes the target as it is, so a
        // release ends exactly on it.
        if (current[ch] > target[ch]) {
            l.hold[ch] = hold_blocks;
        } else if (l.hold[ch] > 0) {
            --l.hold[ch];
            target[ch] = current[ch];
        } else if (target[ch] - current[ch] >= 1e-6f) {
            // A release of 75 ms, a program release of 0.35 and an envelope of 0.5 give 75 * 1.7 =
            // 127.5 ms.
            const float time = s.release_ms * (1.0f + 4.0f * s.program_release * l.envelope[ch]);
            target[ch] = current[ch] + (target[ch] - current[ch]) * (1.0f - std::exp(-l.block_ms / time));
        }
    }
    if (current[0] < 1.0f && current[1] < 1.0f) {
        // A falling channel counts as a rise of zero. With rises of 0.10 and 0.04 and a link of 1,
        // both rise by 0.04; if one channel falls, the other stays where it is.
        const float q = std::max(target[0] - current[0], 0.0f);
        const float r = std::max(target[1] - current[1], 0.0f);
        const float common = std::min(q, r);
        target[0] -= (q - common) * s.release_link;
        target[1] -= (r - common) * s.release_link;
    }
    slot[2] = target[0];
    slot[3] = target[1];
    l.applied = target;
}

}  // namespace

LimiterSettings sanitize_limiter_settings(LimiterSettings s) {
    s.input_trim_db = dsp::sanitize_clamp(s.input_trim_db, 0.0f, -24.0f, 24.0f);
    s.ceiling_db = dsp::sanitize_clamp(s.ceiling_db, -1.0f, -24.0f, 0.0f);
    s.release_ms = dsp::sanitize_clamp(s.release_ms, 75.0f, 5.0f, 1000.0f);
    s.hold_ms = dsp::sanitize_clamp(s.hold_ms, 0.0f, 0.0f, 200.0f);
    s.program_release = dsp::sanitize_clamp(s.program_release, 0.35f, 0.0f, 1.0f);
    s.transient_link = dsp::sanitize_clamp(s.transient_link, 1.0f, 0.0f, 1.0f);
    s.release_link = dsp::sanitize_clamp(s.release_link, 1.0f, 0.0f, 1.0f);
    s.gain_contour = dsp::sanitize_clamp(s.gain_contour, 0.65f, 0.0f, 1.0f);
    return s;
}

std::unique_ptr<TruePeakLimiter> new_true_peak_limiter(float sample_rate, const LimiterSettings& settings) {
    auto l = std::make_unique<TruePeakLimiter>();
    l->sample_rate = dsp::sanitize_sample_rate_at_least(sample_rate, 1.0f);
    l->settings = sanitize_limiter_settings(settings);
    l->block_ms = static_cast<float>(kLimiterBlock) * 1000.0f / l->sample_rate;
    l->envelope_coeff = 1.0f - std::exp(-l->block_ms / 120.0f);
    l->trim_coeff = dsp::time_constant_coefficient_seconds(0.006f, l->sample_rate);
    // The trim starts at its target, so a new limiter does not glide in.
    l->trim_gain = l->trim_target = dsp::db_to_gain(l->settings.input_trim_db);
    l->ceiling_gain = dsp::db_to_gain(l->settings.ceiling_db) * kCeilingMargin;
    init_reconstruction_state(l->detector);
    fill_slots(*l);
    return l;
}

// Keeps the running state. A new trim is approached frame by frame, while a new ceiling applies
// from the next frame on and leaves gains already required unchanged.
void configure_true_peak_limiter(TruePeakLimiter& l, const LimiterSettings& settings) {
    const LimiterSettings s = sanitize_limiter_settings(settings);
    if (s.input_trim_db != l.settings.input_trim_db) l.trim_target = dsp::db_to_gain(s.input_trim_db);
    if (s.ceiling_db != l.settings.ceiling_db) l.ceiling_gain = dsp::db_to_gain(s.ceiling_db) * kCeilingMargin;
    l.settings = s;
}

// Keeps settings and coefficients and clears the signal state. A trim still gliding jumps to its
// target, and the output is silent again until the look-ahead has refilled.
void reset_true_peak_limiter(TruePeakLimiter& l) {
    init_reconstruction_state(l.detector);
    for (auto& e : l.lookahead) e = {0.0f, 0.0f, 0.0f, 0.0f};
    l.contour.fill(0.0f);
    l.frame_counter = 0;
    l.non_silent = 0;
    fill_slots(l);
    l.applied = {1.0f, 1.0f};
    l.hold = {0, 0};
    l.envelope = {0.0f, 0.0f};
    l.trim_gain = l.trim_target;
    l.leaving_contour = 0.0f;
}

std::pair<float, float> process_true_peak_limiter_frame(TruePeakLimiter& l, float left, float right) {
    const std::uint64_t n = l.frame_counter;
    const std::uint64_t b = n % kLimiterBlock;
    const std::uint64_t k = n / kLimiterBlock;
    // Adding 7 stands for k - 1 and keeps the unsigned index from wrapping at k = 0.
    const std::size_t previous = (k + 7) % 8, current = k % 8, next = (k + 1) % 8;
    // Opened one block ahead because frames of block k already put weight on the gain of block k +
    // 1.
    if (b == 0) l.slots[next] = {1.0f, 1.0f, 1.0f, 1.0f};

    // The snap ends the glide; one-pole steps alone would only creep towards the target.
    if (std::abs(l.trim_target - l.trim_gain) < 1e-7f) {
        l.trim_gain = l.trim_target;
    } else {
        l.trim_gain = dsp::one_pole_step(l.trim_gain, l.trim_target, l.trim_coeff);
    }
    const float f = static_cast<float>(b) / static_cast<float>(kLimiterBlock);
    // Mixes a straight ramp with a smooth step, both rising from 0 towards 1 across the block. At
    // f = 0.25 the smooth step is about 0.104, so a gain contour of 0.65 gives about 0.155.
    const float c = ((((6.0f * f - 15.0f) * f + 10.0f) * f * f * f) - f) * l.settings.gain_contour + f;
    const auto trimmed = scale_limiter_input({left, right}, l.trim_gain);
    const std::array<float, 4> frame{trimmed[0], trimmed[1], trimmed[0] * c, trimmed[1] * c};

    // The largest gain the three blocks a peak can concern already require; a NaN (never set
    // by this code, but replaced when met) disables the shortcut.
    float settled = 0.0f;
    for (std::size_t index : {previous, current, next}) {
        for (int ch = 0; ch < 2; ++ch) {
            const float g = l.slots[index][ch];
            settled = std::isnan(g) ? 1.0f : std::max(settled, g);
        }
    }
    const TruePeakEstimate peak = reconstruct_true_peak(l.detector, frame, kLimiterBlock - b, l.ceiling_gain, settled);
    // A ceiling of 0.9 and a peak of 1.2 require a gain of 0.75.
    const float gain_left = peak.left_peak > l.ceiling_gain ? l.ceiling_gain / peak.left_peak : 1.0f;
    const float gain_right = peak.right_peak > l.ceiling_gain ? l.ceiling_gain / peak.right_peak : 1.0f;
    auto lower = [&](std::size_t index) {
        l.slots[index][0] = nan_aware_min(l.slots[index][0], gain_left);
        l.slots[index][1] = nan_aware_min(l.slots[index][1], gain_right);
    };
    if (gain_left < 1.0f || gain_right < 1.0f) {
        if (peak.concerns_previous) lower(previous);
        if (peak.concerns_current) lower(current);
        if (peak.concerns_next) lower(next);
    }
    // Runs on the last frame of a block: frames from the next block on lower only slots k and
    // later, so slot k - 1 is final. The first block has no predecessor and is skipped.
    if (b == kLimiterBlock - 1 && n > kLimiterBlock - 1) compute_applied_gains(l, previous);

    const std::size_t at = n % kLimiterLatency;
    const auto old = l.lookahead[at];
    l.leaving_contour = l.contour[at];
    const bool old_loud = old[0] != 0.0f || old[1] != 0.0f;
    const bool new_loud = frame[0] != 0.0f || frame[1] != 0.0f;
    l.non_silent = l.non_silent - static_cast<std::uint64_t>(old_loud) + static_cast<std::uint64_t>(new_loud);
    l.lookahead[at] = frame;
    l.contour[at] = c;

    std::pair<float, float> out{0.0f, 0.0f};
    if (n >= kLimiterLatency) {
        const auto& a = l.slots[(k + 5) % 8];  // k - 3
        const auto& bslot = l.slots[(k + 6) % 8];  // k - 2
        // The stored contour part weights the step between the two gains: a sample of 0.8 with a
        // contour part of 0.2 and gains 1.0 and 0.5 gives 0.8 - 0.1 = 0.7.
        out.first = a[2] == bslot[2] ? old[0] * a[2] : old[0] * a[2] + old[2] * (bslot[2] - a[2]);
        out.second = a[3] == bslot[3] ? old[1] * a[3] : old[1] * a[3] + old[3] * (bslot[3] - a[3]);
    }
    l.frame_counter = n + 1;
    return out;
}

}  // namespace fx
