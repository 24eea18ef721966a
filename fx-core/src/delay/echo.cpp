/*
 * Renders a stereo feedback delay from two circular histories that share one write position.
 * Construction sizes the histories and then configures the targets, and rendering glides the live
 * delay, channel offset, feedback and mix towards those targets frame by frame. Each frame reads
 * both histories, filters what was read, writes input plus feedback, and blends the unfiltered
 * reads with the dry input. Clearing empties the histories and returns the state to not started,
 * so the next configuration sets the delay without a glide.
 */
#include "fx/delay/echo.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/smoothing.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

double glide_factor(double samples) { return dsp::one_pole_coefficient(samples); }

// Here w is the slot about to be overwritten, so position 1 is the newest stored sample and b lies
// one frame further back than a. With n = 12, w = 3 and position 2.25, a is slot 1, b is slot 0,
// and the result is 0.75 a + 0.25 b.
double read_history(const EchoHistory& history, std::uint64_t w, double position) {
    const auto n = static_cast<std::uint64_t>(history.samples.size());
    const double whole = std::floor(position);
    const auto i = static_cast<std::uint64_t>(whole);
    const double frac = position - whole;
    const float a = history.samples[(w + n - i % n) % n];
    const float b = history.samples[(w + 2 * n - (i + 1) % n) % n];
    return a * (1.0 - frac) + b * frac;
}

void write_history(EchoHistory& history, std::uint64_t w, float value) {
    float& slot = history.samples[w];
    // Keeps the count of nonzero samples exact without a scan: the new value is counted in and the
    // one it replaces is counted out, so this must run before the slot changes.
    history.nonzero = history.nonzero + (value != 0.0f ? 1 : 0) - (slot != 0.0f ? 1 : 0);
    slot = value;
}

}  // namespace

EchoState new_echo(std::uint64_t history_frames, float sample_rate, std::span<const double> values) {
    support::require_invariant(values.size() >= 6, "echo built from its six values");
    support::require_invariant(history_frames >= 12, "echo histories hold at least 12 frames");
    EchoState echo;
    const double rate = sample_rate;
    echo.sample_rate = rate;
    echo.left.samples.assign(static_cast<std::size_t>(history_frames), 0.0f);
    echo.right.samples.assign(static_cast<std::size_t>(history_frames), 0.0f);
    echo.feedback_glide = glide_factor(0.015 * rate);
    echo.dry_wet_glide = glide_factor(0.015 * rate);
    echo.samples_per_ms = rate / 1000.0;
    echo.offset_glide = glide_factor(24.0 * echo.samples_per_ms);
    echo.wet = new_wet_tone_stage(sample_rate);
    // The histories and sample rate must already be set, because the delay limit comes from the
    // history length. The live values are then copied from the targets so the first frame starts
    // without a glide.
    configure_echo(echo, values[0], values[1], values[2], values[3], values[4], values[5] >= 0.5);
    echo.feedback = echo.target_feedback;
    echo.dry_wet = echo.target_dry_wet;
    echo.current_delay = echo.target_delay;
    return echo;
}

void configure_echo(EchoState& echo, double delay_ms, double feedback, double dry_wet, double lowpass_hz,
                    double time_constant_ms, bool ping_pong) {
    const double rate = echo.sample_rate;
    const double n = static_cast<double>(echo.left.samples.size());
    const double delay = std::isfinite(delay_ms) ? std::max(delay_ms, 0.0) : 350.0;
    // At least 1 keeps reads off the slot being written, and n - 2 leaves room for the older
    // neighbour used in interpolation. 350 ms at 48000 Hz gives 16800 frames.
    echo.target_delay = std::clamp(delay * rate / 1000.0, 1.0, n - 2.0);
    const double t = std::isfinite(time_constant_ms) ? std::clamp(time_constant_ms, 0.0, 5000.0) : 80.0;
    // A time constant of 0 would divide by zero, so it maps to a factor of 1, which the renderer
    // treats as an immediate jump.
    echo.delay_glide = t == 0.0 ? 1.0 : 1.0 - std::exp(-1.0 / (t * rate / 1000.0));
    const double f = std::isfinite(lowpass_hz) ? lowpass_hz : 4500.0;
    echo.lowpass_factor = dsp::one_pole_lowpass_coefficient(std::min(0.45 * rate, std::max(f, 200.0)), rate);
    // Staying below 1 makes the repeats die away.
    echo.target_feedback = std::isfinite(feedback) ? std::clamp(feedback, 0.0, 0.98) : 0.35;
    echo.target_dry_wet = std::isfinite(dry_wet) ? std::clamp(dry_wet, 0.0, 1.0) : 0.25;
    echo.ping_pong = ping_pong;
    if (!echo.started) echo.current_delay = echo.target_delay;
}

void render_echo(EchoState& echo, std::span<float> left, std::span<float> right) {
    echo.started = true;
    echo.offset_started = true;
    const std::size_t frames = std::min(left.size(), right.size());
    const auto n = static_cast<std::uint64_t>(echo.left.samples.size());
    const double last = static_cast<double>(n) - 2.0;
    for (std::size_t k = 0; k < frames; ++k) {
        if (echo.delay_glide < 1.0) {
            // The step limit bounds how fast the read point drifts, so a large change becomes a
            // slide: 1000 frames of delay take at least 2000 frames to cover.
            echo.current_delay += std::clamp(echo.delay_glide * (echo.target_delay - echo.current_delay), -0.5, 0.5);
        } else {
            echo.current_delay = echo.target_delay;
        }
        echo.offset += std::clamp((echo.target_offset - echo.offset) * echo.offset_glide, -0.25, 0.25);
        const std::uint64_t w = echo.write_position;
        // A negative offset lengthens only the left delay and a positive one only the right, so
        // neither channel falls below the shared delay. The sum is capped again because the offset
        // is added after the target was clamped.
        const double pl = std::min(echo.current_delay + std::max(-echo.offset, 0.0), last);
        const double pr = std::min(echo.current_delay + std::max(echo.offset, 0.0), last);
        const double read_left = read_history(echo.left, w, pl);
        const double read_right = read_history(echo.right, w, pr);
        echo.lowpass_left = dsp::one_pole_step(echo.lowpass_left, read_left, echo.lowpass_factor);
        echo.lowpass_right = dsp::one_pole_step(echo.lowpass_right, read_right, echo.lowpass_factor);
        echo.feedback = dsp::one_pole_step(echo.feedback, echo.target_feedback, echo.feedback_glide);
        const double fb = echo.feedback;
        const float in_left = left[k];
        const float in_right = right[k];
        // Ping-pong feeds each side from the other's filtered read. Both lowpass states are
        // advanced before this, so the two sides cross with values from the same frame.
        const double back_left = echo.ping_pong ? echo.lowpass_right : echo.lowpass_left;
        const double back_right = echo.ping_pong ? echo.lowpass_left : echo.lowpass_right;
        write_history(echo.left, w, static_cast<float>(in_left + back_left * fb));
        write_history(echo.right, w, static_cast<float>(in_right + back_right * fb));
        echo.write_position = (w + 1) % n;
        echo.dry_wet = dsp::one_pole_step(echo.dry_wet, echo.target_dry_wet, echo.dry_wet_glide);
        const double m = echo.dry_wet;
        const auto [wet_left, wet_right] =
            process_wet_tone_frame_wide(echo.wet, read_left, read_right);
        left[k] = static_cast<float>(wet_left * m + in_left * (1.0 - m));
        right[k] = static_cast<float>(wet_right * m + in_right * (1.0 - m));
    }
}

void clear_echo(EchoState& echo) {
    for (EchoHistory* history : {&echo.left, &echo.right}) {
        std::fill(history->samples.begin(), history->samples.end(), 0.0f);
        history->nonzero = 0;
    }
    echo.write_position = 0;
    echo.lowpass_left = echo.lowpass_right = 0.0;
    echo.current_delay = echo.target_delay;
    if (std::isfinite(echo.target_feedback)) echo.feedback = echo.target_feedback;
    if (std::isfinite(echo.target_dry_wet)) echo.dry_wet = echo.target_dry_wet;
    echo.offset = echo.target_offset;
    echo.offset_started = false;
    echo.started = false;
    reset_wet_tone_stage(echo.wet);
}

}  // namespace fx
