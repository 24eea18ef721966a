/*
 * Runs a stereo chorus in which one to four voices read modulated, delayed copies of each
 * channel's history. Settings are sanitised, turned into per-sample targets by
 * apply_stereo_chorus_settings and then approached smoothly by run_stereo_chorus_frame; base delay
 * and tap spread move through a crossfade instead. The running flag links the two sides: a
 * processed frame sets it, reset clears it, and it decides whether new values glide or jump. The
 * rack wrapper at the end adds a second mix between a separate base signal and the engine's
 * output.
 */
#include "fx/spatial/stereo_chorus.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/clamp.hpp"
#include "dsp/decibels.hpp"
#include "dsp/sample_rate.hpp"
#include "dsp/smoothing.hpp"
#include "fx/turn_sine.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

// Voices open in index order, so two voices sit at the two ends of the tap spread, and the third
// and fourth fill in at one and two thirds.
constexpr std::array<double, 4> kTapFactor{0.0, 1.0, 1.0 / 3.0, 2.0 / 3.0};
// In turns, scaled by the phase spread: at full spread two voices run in opposition and four are a
// quarter turn apart.
constexpr std::array<double, 4> kVoicePhase{0.0, 0.5, 0.25, 0.75};

// Sets a smoothed value: targets only while running, both values otherwise. Non-finite skipped.
void assign(SmoothedValue<double>& v, double value, bool running) {
    if (!std::isfinite(value)) return;
    v.target = value;
    if (!running) v.current = value;
}

// The frame code skips work when the mix or a gate equals exactly 0.0. Smoothing may only creep
// towards zero, so the last stretch below 1e-9 is cut off here.
double step_with_snap(SmoothedValue<double>& v) {
    advance_smoothed_value(v);
    if (v.target == 0.0 && std::abs(v.current) < 1e-9) v.current = 0.0;
    return v.current;
}

double wrap_unit(double phase) { return phase >= 1.0 ? phase - 1.0 : phase; }

// |y - nearest integer of y|, exactly: adding and removing 1.5 · 2^52 rounds to the nearest
// integer without a libm call (the phases stay far below 2^51).
double distance_to_integer(double y) {
    // This relies on plain round-to-nearest double arithmetic; a build that lets the compiler
    // reassociate floating-point operations could cancel the constant and return zero.
    constexpr double kRound = 0x1.8p52;
    return std::abs(y - ((y + kRound) - kRound));
}

// A tap pair holds base delay and tap spread in samples. With base 432, spread 336 and factor 1/3
// the voice reads 432 + 112 = 544 samples back, plus modulation. Both ends of a crossfade get the
// same modulation.
[[gnu::always_inline]] inline float read_crossfaded(const HistoryBuffer& ring, const CrossfadePoint<std::pair<double, double>>& taps, double tap_factor,
                      double modulation) {
    const double new_delay = taps.to.first + taps.to.second * tap_factor + modulation;
    const float new_value = read_history_cubic(ring, new_delay).first;
    if (taps.weight >= 1.0f) return new_value;
    const double old_delay = taps.from.first + taps.from.second * tap_factor + modulation;
    const float old_value = read_history_cubic(ring, old_delay).first;
    return old_value + (new_value - old_value) * taps.weight;
}

}  // namespace

// The upper bounds of base_delay, tap_spread and excursion add up to the 78 ms planned in
// stereo_chorus_storage: 48 + 18 + 12. Raising one without the plan would let a voice ask for more
// history than was sized for it.
StereoChorusSettings sanitize_stereo_chorus_settings(const StereoChorusSettings& s) {
    StereoChorusSettings o;
    o.rate = dsp::sanitize_clamp(s.rate, 0.65, 0.02, 12.0);
    o.cycle_beats = dsp::sanitize_clamp(s.cycle_beats, 0.0, 0.0, 16.0);
    o.base_delay = dsp::sanitize_clamp(s.base_delay, 9.0, 2.0, 48.0);
    o.excursion = dsp::sanitize_clamp(s.excursion, 3.2, 0.0, 12.0);
    o.tap_spread = dsp::sanitize_clamp(s.tap_spread, 7.0, 0.0, 18.0);
    o.phase_spread = dsp::sanitize_clamp(s.phase_spread, 0.9, 0.0, 1.0);
    o.right_phase = dsp::sanitize_clamp(s.right_phase, 110.0, 0.0, 180.0);
    o.triangle_blend = dsp::sanitize_clamp(s.triangle_blend, 0.0, 0.0, 1.0);
    o.drift = dsp::sanitize_clamp(s.drift, 0.18, 0.0, 1.0);
    o.wet_low_cut = dsp::sanitize_clamp(s.wet_low_cut, 120.0, 0.0, 2400.0);
    o.wet_high_cut = dsp::sanitize_clamp(s.wet_high_cut, 9600.0, 0.0, 20000.0);
    o.wet_width = dsp::sanitize_clamp(s.wet_width, 1.0, 0.0, 2.0);
    o.wet_gain = dsp::sanitize_clamp(s.wet_gain, 0.0, -18.0, 12.0);
    o.mix = dsp::sanitize_clamp(s.mix, 0.36, 0.0, 1.0);
    // At least one voice stays on, so the gate sum used as a divisor does not settle at zero.
    o.voices = static_cast<std::uint8_t>(std::clamp<int>(s.voices, 1, 4));
    return o;
}

std::expected<StereoChorusStorage, StorageError> stereo_chorus_storage(float sample_rate) {
    const double fs = dsp::sanitize_sample_rate(static_cast<double>(sample_rate));
    auto plan = plan_history_bank<2>(fs, {78.0, 78.0});
    if (!plan) return std::unexpected(plan.error());
    return StereoChorusStorage{static_cast<float>(fs), std::move(*plan)};
}

StereoChorus new_stereo_chorus_from_storage(const StereoChorusStorage& storage, const StereoChorusSettings& settings) {
    StereoChorus c;
    c.fs = dsp::sanitize_sample_rate(static_cast<double>(storage.sample_rate));
    c.buffers = new_history_bank<2>(storage.plan);
    c.settings = sanitize_stereo_chorus_settings(settings);
    const double time_ms = 18.0;
    for (SmoothedValue<double>* v : {&c.rate_increment, &c.excursion, &c.phase_spread, &c.right_phase, &c.triangle_blend,
                             &c.drift, &c.mix, &c.wet_gain}) {
        *v = new_smoothed_value(0.0, time_ms, c.fs);
    }
    for (auto& g : c.gates) g = new_smoothed_value(0.0, time_ms, c.fs);
    c.taps = new_delay_crossfade<std::pair<double, double>>({0.0, 0.0},
                                                            static_cast<std::uint64_t>(std::round(0.024 * c.fs)));
    c.post = new_wet_tone_stage(static_cast<float>(c.fs));
    // Comes last because it fills the smoothers, crossfade and tone stage created above from the
    // sanitised settings.
    apply_stereo_chorus_settings(c);
    return c;
}

StereoChorus build_standalone_stereo_chorus(float sample_rate, const StereoChorusSettings& settings) {
    const auto storage = stereo_chorus_storage(sample_rate);
    if (!storage) throw support::InternalError("bounded chorus storage");
    return new_stereo_chorus_from_storage(*storage, settings);
}

// A cycle length in beats overrides the free rate. At 120 BPM and 4 beats the result is 120 / (60
// * 4) = 0.5 Hz, held to the same limits as the rate setting.
double stereo_chorus_rate_hz(const StereoChorus& c) {
    if (c.settings.cycle_beats > 0.0) {
        return dsp::clamp_ordered(c.tempo_bpm / (60.0 * c.settings.cycle_beats), 0.02, 12.0);
    }
    return c.settings.rate;
}

void apply_stereo_chorus_settings(StereoChorus& c) {
    const bool running = c.running != 0;
    const StereoChorusSettings& s = c.settings;
    assign(c.rate_increment, stereo_chorus_rate_hz(c) / c.fs, running);
    const double base = c.fs / 1000.0 * s.base_delay;
    const double tap = c.fs / 1000.0 * s.tap_spread;
    if (std::isfinite(base) && std::isfinite(tap)) {
        c.base_samples = base;
        c.tap_samples = tap;
        // While running, base_samples and tap_samples are only targets handed to the crossfade
        // each frame. At rest both ends are set and the ramp is marked finished, so processing
        // starts at the new delays without a fade.
        if (!running) {
            c.taps.from = c.taps.to = {base, tap};
            c.taps.step = c.taps.steps;
        }
    }
    assign(c.excursion, c.fs / 1000.0 * s.excursion, running);
    assign(c.phase_spread, s.phase_spread, running);
    assign(c.right_phase, s.right_phase / 360.0, running);
    assign(c.triangle_blend, s.triangle_blend, running);
    // A drift setting of 1 moves a voice's phase by up to 0.055 of a turn, and 0.18 by about
    // 0.0099.
    assign(c.drift, s.drift * 0.055, running);
    assign(c.mix, s.mix, running);
    assign(c.wet_gain, dsp::db_to_gain(s.wet_gain), running);
    for (int k = 0; k < 4; ++k) assign(c.gates[k], s.voices > k ? 1.0 : 0.0, running);
    set_wet_tone_stage(c.post, s.wet_low_cut, s.wet_high_cut, s.wet_width);
}

void configure_stereo_chorus(StereoChorus& c, const StereoChorusSettings& settings) {
    const StereoChorusSettings s = sanitize_stereo_chorus_settings(settings);
    // Comparing after sanitising means that a request for 6 voices changes nothing when 4 are
    // already set.
    if (s == c.settings) return;
    c.settings = s;
    apply_stereo_chorus_settings(c);
}

void set_stereo_chorus_tempo(StereoChorus& c, double bpm) {
    if (!std::isfinite(bpm) || !(bpm > 0.0) || bpm == c.tempo_bpm) return;
    c.tempo_bpm = bpm;
    assign(c.rate_increment, stereo_chorus_rate_hz(c) / c.fs, c.running != 0);
}

void reset_stereo_chorus(StereoChorus& c) {
    for (auto& b : c.buffers) clear_history(b);
    c.lfo_phase = 0.0;
    c.drift_phase = 0.0;
    reset_wet_tone_stage(c.post);
    // Must be cleared before the settings are applied, since only then do smoothers and delay taps
    // jump to their targets instead of gliding on from their old values.
    c.running = 0;
    apply_stereo_chorus_settings(c);
}

// Phases, smoothers, histories and tone filters advance even when active is false, so the effect
// can come back with recent audio and current values. Voices are read before the new sample is
// pushed and so see only earlier input.
std::pair<float, float> run_stereo_chorus_frame(StereoChorus& c, float left, float right, bool active) {
    c.running = 1;
    const double p = c.lfo_phase;
    c.lfo_phase = wrap_unit(p + advance_smoothed_value(c.rate_increment));
    const double q = c.drift_phase;
    c.drift_phase = wrap_unit(q + 0.17 / c.fs);

    const double excursion = advance_smoothed_value(c.excursion);
    const double spread = advance_smoothed_value(c.phase_spread);
    const double right_phase = advance_smoothed_value(c.right_phase);
    const double triangle = advance_smoothed_value(c.triangle_blend);
    const double drift = advance_smoothed_value(c.drift);
    std::array<double, 4> gate{};
    for (int k = 0; k < 4; ++k) gate[k] = step_with_snap(c.gates[k]);
    const double mix_value = step_with_snap(c.mix);
    const double wet_gain = advance_smoothed_value(c.wet_gain);
    const auto taps = advance_delay_crossfade(c.taps, std::pair<double, double>{c.base_samples, c.tap_samples});

    const double m = active ? mix_value : 0.0;
    double wet_left = 0.0, wet_right = 0.0;
    if (m != 0.0) {
        // Six sine/cosine pairs per frame, evaluated inline two at a time (a fraction of libm's
        // cost): the drift and right-phase angles, then the voices in pairs.
        const SinCosPair head = sin_cos_turns(TurnPair{q, right_phase});
        const double s = head.sin[0], co = head.cos[0];
        // Sine, cosine and their negatives place the voices a quarter turn apart on the drift
        // cycle, so the four offsets sum to zero and the voices do not wander together.
        const std::array<double, 4> drift_offset{s, co, -s, -co};
        const double total = gate[0] + gate[1] + gate[2] + gate[3];
        std::array<double, 4> x{};
        for (int k = 0; k < 4; ++k) x[k] = kVoicePhase[k] * spread + p + drift_offset[k] * drift;
        const SinCosPair low = sin_cos_turns(TurnPair{x[0], x[1]});
        const SinCosPair high = sin_cos_turns(TurnPair{x[2], x[3]});
        const std::array<double, 4> sine{low.sin[0], low.sin[1], high.sin[0], high.sin[1]};
        const std::array<double, 4> cosine{low.cos[0], low.cos[1], high.cos[0], high.cos[1]};
        // The right channel's sine comes from the left one's by angle addition. Shapes and
        // modulation of all four voices are formed branch-free (the compiler pairs the lanes);
        // only the reads skip silent voices.
        const double right_sin = head.sin[1], right_cos = head.cos[1];
        std::array<double, 4> mod_left{}, mod_right{};
        for (int k = 0; k < 4; ++k) {
            // Mapping the sine to 0..1 makes modulation only lengthen the delay: it runs from the
            // voice's unmodulated delay up to that plus the excursion.
            mod_left[k] = 0.5 + 0.5 * sine[k];
            mod_right[k] = 0.5 + 0.5 * (sine[k] * right_cos + cosine[k] * right_sin);
        }
        // The triangle lines up with the sine it replaces: at x = 0.25 the distance is 0.5 and the
        // shape 1, at x = 0.75 the shape is 0, and at x = 0 it is 0.5.
        if (triangle != 0.0) {
            for (int k = 0; k < 4; ++k) {
                mod_left[k] += (2.0 * distance_to_integer(x[k] + 0.25) - mod_left[k]) * triangle;
                mod_right[k] += (2.0 * distance_to_integer((x[k] + right_phase) + 0.25) - mod_right[k]) * triangle;
            }
        }
        for (int k = 0; k < 4; ++k) {
            mod_left[k] *= excursion;
            mod_right[k] *= excursion;
        }
        for (int k = 0; k < 4; ++k) {
            if (gate[k] == 0.0) continue;
            // Dividing by the gate sum keeps the weights adding up to one while voices fade. Gates
            // of 1, 1 and 0.5 give shares of 0.4, 0.4 and 0.2.
            const double share = gate[k] / total;
            wet_left += read_crossfaded(c.buffers[0], taps, kTapFactor[k], mod_left[k]) * share;
            wet_right += read_crossfaded(c.buffers[1], taps, kTapFactor[k], mod_right[k]) * share;
        }
    }
    // A non-finite sample would latch in the wet filters; it is stored as silence.
    push_history_sample(c.buffers[0], std::isfinite(left) ? left : 0.0f);
    push_history_sample(c.buffers[1], std::isfinite(right) ? right : 0.0f);
    const auto [post_left, post_right] = process_wet_tone_frame_wide(c.post, wet_left, wet_right);
    if (m == 0.0) return {left, right};
    const double out_left = post_left * wet_gain, out_right = post_right * wet_gain;
    // Fully wet output leaves the dry sample out of the arithmetic; the blend below would turn an
    // infinite input into NaN.
    if (m == 1.0) return {static_cast<float>(out_left), static_cast<float>(out_right)};
    return {static_cast<float>(left + (out_left - left) * m), static_cast<float>(right + (out_right - right) * m)};
}

// The wrapper's mix starts at zero, so the base signal passes through until its target is raised.
// The engine keeps its own mix from the default settings.
RackStereoChorus new_stereo_chorus(float sample_rate) {
    const double fs = dsp::sanitize_sample_rate(static_cast<double>(sample_rate));
    RackStereoChorus w;
    w.engine = build_standalone_stereo_chorus(static_cast<float>(fs), StereoChorusSettings{});
    w.mix = {0.0, 0.0, dsp::smoothing_coefficient_ms(12.0, fs)};
    return w;
}

// The in pair feeds the chorus, while the base pair is what comes out at zero mix. The engine
// still runs then, with active false, which skips the voice reads but keeps its history filled.
std::pair<float, float> process_stereo_chorus_frame(RackStereoChorus& w, float in_left, float in_right, float base_left,
                                                    float base_right) {
    w.started = true;
    advance_smoothed_value(w.mix);
    if (w.mix.target == 0.0 && w.mix.current < 1e-9) {
        w.mix.current = 0.0;
        w.mix.target = 0.0;
    }
    const auto m = static_cast<float>(w.mix.current);
    const auto [l, r] = run_stereo_chorus_frame(w.engine, in_left, in_right, m != 0.0f);
    if (m == 0.0f) return {base_left, base_right};
    if (m == 1.0f) return {l, r};
    return {base_left + (l - base_left) * m, base_right + (r - base_right) * m};
}

}  // namespace fx
