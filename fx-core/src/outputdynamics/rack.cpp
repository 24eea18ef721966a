/*
 * Applies the output level and then limits peaks in one of two ways. Live mode runs the peak guard
 * in place without delay, while the other path delays the signal through a ring alongside a
 * lookahead limiter and measures true peak. Level smoothing is a separate call and works on the
 * same buffers. Configuration clears only the state that a change of mode or limiter switch makes
 * stale.
 */
#include "dsp/smoothing.hpp"
#include "fx/outputdynamics/rack.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace fx {
namespace {

// Both limiters are driven from one group of settings. The adaptive percentage becomes a fraction
// here, so 50 turns into 0.5.
LimiterSettings limiter_settings_for(const PeakGuardSettings& s) {
    LimiterSettings l;
    l.input_trim_db = 0.0f;
    l.ceiling_db = s.ceiling_db;
    l.release_ms = s.release_ms;
    l.hold_ms = s.hold_ms;
    l.program_release = s.adaptive_percent * 0.01f;
    l.transient_link = 1.0f;
    l.release_link = 1.0f;
    l.gain_contour = 0.65f;
    return l;
}

// The ring and the limiter hold the same stretch of signal, so both must be emptied together or
// delayed frames would be paired with the wrong limiter output.
void clear_lookahead(RackOutputStage::Lookahead& la) {
    reset_true_peak_limiter(*la.limiter);
    clear_true_peak_meter(la.left_meter);
    clear_true_peak_meter(la.right_meter);
    la.ring.fill(LookaheadFrame{});
    la.write_index = 0;
}

float gain_ratio(float limited, float old) {
    // A nearly silent input has no meaningful ratio, so it counts as no reduction. Otherwise 0.8
    // limited to 0.5 reports 0.625, and a ratio above 1 is capped.
    if (std::abs(old) <= 1e-12f) return 1.0f;
    return std::min(std::abs(limited / old), 1.0f);
}

}  // namespace

RackOutputStage new_rack_output_stage(float sample_rate) {
    RackOutputStage stage;
    const PeakGuardSettings defaults;
    stage.guard = new_peak_guard(sample_rate, defaults);
    stage.lookahead = std::make_unique<RackOutputStage::Lookahead>();
    stage.lookahead->limiter = new_true_peak_limiter(sample_rate, limiter_settings_for(defaults));
    stage.lookahead->left_meter = new_true_peak_meter();
    stage.lookahead->right_meter = new_true_peak_meter();
    stage.level_coeff = dsp::smoothing_coefficient_seconds(0.015f, sample_rate);
    stage.settings = defaults;
    return stage;
}

void configure_rack_output_stage(RackOutputStage& stage, float level, std::uint8_t limiter_enabled,
                                 PeakGuardSettings settings) {
    sanitize_peak_guard_settings(settings);
    // Only the target moves here; apply_rack_output_level glides towards it sample by sample. A
    // non-finite level keeps the previous target.
    if (std::isfinite(level)) stage.target_level = level;
    // The mode has to be compared before the block below overwrites the stored settings.
    if (settings.mode != stage.settings.mode) {
        clear_lookahead(*stage.lookahead);
        clear_peak_guard_state(stage.guard);
    }
    if (!(settings == stage.settings)) {
        configure_peak_guard(stage.guard, settings);
        configure_true_peak_limiter(*stage.lookahead->limiter, limiter_settings_for(settings));
        stage.settings = settings;
    }
    if (limiter_enabled != stage.limiter_enabled) {
        clear_peak_guard_state(stage.guard);
        stage.limiter_enabled = limiter_enabled;
    }
}

void reset_rack_output_stage(RackOutputStage& stage) {
    clear_peak_guard_state(stage.guard);
    clear_lookahead(*stage.lookahead);
    // Jumps straight to the target, so playback after a reset doesn't fade from the old level.
    if (std::isfinite(stage.target_level)) stage.current_level = stage.target_level;
}

void apply_rack_output_level(RackOutputStage& stage, std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        stage.current_level = dsp::one_pole_step(stage.current_level, stage.target_level, stage.level_coeff);
        left[i] *= stage.current_level;
        right[i] *= stage.current_level;
    }
}

OutputStageReport process_rack_output_stage(RackOutputStage& stage, std::span<float> left, std::span<float> right,
                                            bool measure_only) {
    OutputStageReport report;
    const std::size_t n = std::min(left.size(), right.size());
    if (stage.settings.mode == PeakGuardMode::Live) {
        // Live mode leaves the audio untouched when only measuring, and its report never carries a
        // true peak.
        if (!stage.limiter_enabled || measure_only) return report;
        for (std::size_t i = 0; i < n; ++i) {
            std::tie(left[i], right[i]) = process_peak_guard_frame(stage.guard, left[i], right[i]);
            report.min_gain = std::min(report.min_gain, stage.guard.gain);
        }
        return report;
    }
    auto& la = *stage.lookahead;
    const bool limit = stage.limiter_enabled != 0 && !measure_only;
    for (std::size_t i = 0; i < n; ++i) {
        // The slot about to be overwritten holds the frame from kLimiterLatency calls ago, which
        // becomes this call's output.
        const LookaheadFrame old = la.ring[la.write_index];
        // The limit flag travels with its frame. Switching the limiter thus takes effect when the
        // frames that arrived after the switch come out, and the delay stays the same either way.
        la.ring[la.write_index] = {left[i], right[i], limit};
        la.write_index = (la.write_index + 1) % kLimiterLatency;
        // The limiter is fed even when its output goes unused, so its history is already filled
        // when limiting is switched on.
        const auto limited = process_true_peak_limiter_frame(*la.limiter, left[i], right[i]);
        float out_left = old.left, out_right = old.right, gain = 1.0f;
        if (old.limited) {
            out_left = limited.first;
            out_right = limited.second;
            gain = std::min(gain_ratio(limited.first, old.left), gain_ratio(limited.second, old.right));
        }
        left[i] = out_left;
        right[i] = out_right;
        report.min_gain = std::min(report.min_gain, gain);
        // The meters see the samples actually sent out, whether limited or only delayed.
        const auto [peak_left, peak_right] = process_true_peak_meter_pair(la.left_meter, la.right_meter, out_left, out_right);
        report.true_peak = std::max({report.true_peak, peak_left, peak_right});
    }
    report.has_true_peak = true;
    return report;
}

}  // namespace fx
