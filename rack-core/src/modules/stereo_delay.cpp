#include "rack/modules/stereo_delay.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "dsp/smoothing.hpp"
#include "fast_math.hpp"
#include "fx/turn_sine.hpp"
#include "rack/filter_stage.hpp"

namespace rack {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr double kTurnsPerRadian = 0.5 / std::numbers::pi;
// Frames whose wow is worked out together, ahead of them.
constexpr std::size_t kWowChunk = 64;

DelayMode mode_of(std::int32_t mode) {
    return mode >= 0 && mode <= 3 ? static_cast<DelayMode>(mode) : DelayMode::Digital;
}

// Linear interpolation p samples back from the write position w (w < n, 4 <= p <= n - 4). The
// ring positions wrap by comparison: a division per read cost more than the rest of the frame.
inline float read_line(const float* line, std::size_t n, std::size_t w, float p) {
    // The signed conversion is one instruction; p is far below 2^63.
    const auto i = static_cast<std::size_t>(static_cast<std::int64_t>(p));
    const float frac = p - static_cast<float>(i);
    const std::size_t at = w >= i ? w - i : w + n - i;
    const float a = line[at];
    const float b = line[at == 0 ? n - 1 : at - 1];
    return a + (b - a) * frac;
}

}  // namespace

float delay_division_beats(int index) {
    switch (index) {
        case 0: return 1.0f;
        case 1: return 0.5f;
        case 2: return 0.75f;
        case 3: return 1.0f / 3.0f;
        case 4: return 0.25f;
        default: return 1.0f;
    }
}

StereoDelayModule::StereoDelayModule(float sample_rate)
    : wet_(fx::new_wet_tone_stage(module_sample_rate(sample_rate))), fs_(module_sample_rate(sample_rate)) {
    detail::tanh_pieces();  // the tape's curve table is built on first use: here, never in the audio path
    const auto length = std::max<std::size_t>(static_cast<std::size_t>(std::ceil(2.0 * fs_)), 2048);
    left_.assign(length, 0.0f);
    right_.assign(length, 0.0f);
    samples_per_ms_ = fs_ / 1000.0;  // the module rate is always finite
    offset_coefficient_ = 1.0 - std::exp(-1.0 / (24.0 * samples_per_ms_));
    delay_ = 0.36f * fs_;
}

void StereoDelayModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    // A NaN keeps the previous setting.
    const auto keep = [](float v, float lo, float hi, float old) { return std::isnan(v) ? old : std::clamp(v, lo, hi); };
    time_ms_ = keep(control_value(values, row, "time"), 20.0f, 1800.0f, time_ms_);
    feedback_ = keep(control_value(values, row, "feedback"), 0.0f, 0.92f, feedback_);
    tone_ = keep(control_value(values, row, "tone"), 1200.0f, 10000.0f, tone_);
    mix_ = keep(control_value(values, row, "mix"), 0.0f, 1.0f, mix_);
    sync_ = switch_on(control_value(values, row, "sync"));
    division_ = delay_division_beats(std::max(round_choice(control_value(values, row, "division")), 0));
    mode_ = round_choice(control_value(values, row, "mode"));
    const float offset = control_value(values, row, "offset");
    if (std::isfinite(offset)) {
        offset_target_ = std::clamp(offset, -100.0f, 100.0f) * samples_per_ms_;
        if (!started_) offset_ = offset_target_;
    }
    // Cuts at their catalogue defaults arrive as 0 and are off.
    fx::set_wet_tone_stage(wet_, control_value(values, row, "lowcut"), control_value(values, row, "highcut"),
                           control_value(values, row, "width"));
}

float StereoDelayModule::target_delay_ms() const {
    const DelayMode mode = mode_of(mode_);
    if (sync_) return std::clamp(60000.0f / std::clamp(tempo_, 40.0f, 260.0f) * division_, 20.0f, 1800.0f);
    return mode == DelayMode::Slapback ? std::min(time_ms_, 220.0f) : time_ms_;
}

void StereoDelayModule::process_stereo(std::span<float> left, std::span<float> right) {
    const std::size_t frames = std::min(left.size(), right.size());
    if (frames == 0) return;
    const DelayMode mode = mode_of(mode_);
    const std::size_t n = left_.size();
    const float target = std::clamp(target_delay_ms() * fs_ / 1000.0f, 16.0f, static_cast<float>(n - 8));
    const float s = dsp::time_constant_coefficient_seconds(0.045f, fs_);
    float tone = tone_;
    if (mode == DelayMode::Tape) tone = std::min(tone, 3800.0f);
    if (mode == DelayMode::Slapback) tone = std::min(tone, 4500.0f);
    const float k = std::clamp(dsp::one_pole_lowpass_coefficient(std::clamp(tone, 200.0f, 0.42f * fs_), fs_), 0.01f, 0.99f);
    const float fb = mode == DelayMode::Slapback ? feedback_ * 0.45f : feedback_;
    const float right_ratio = mode == DelayMode::PingPong ? 0.5f : 1.015f;
    const float wow_step = kTwoPi * 0.65f / fs_;
    const float high = static_cast<float>(n - 4);
    const float dry = std::clamp(2.0f * (1.0f - mix_), 0.0f, 1.0f);
    // Fresh or just reset: start at the target instead of sweeping up to it from the old time.
    if (!started_) delay_ = target;
    started_ = true;

    // The running state in locals: the compiler cannot keep members in registers while it must
    // assume the buffers' stores may change them.
    float* const line_l = left_.data();
    float* const line_r = right_.data();
    float delay = delay_, wow_phase = wow_phase_, filter_l = filter_left_, filter_r = filter_right_;
    double offset_state = offset_;
    const double offset_target = offset_target_, offset_coefficient = offset_coefficient_;
    std::size_t write = write_;
    const float mix = mix_, fs = fs_;
    const bool tape = mode == DelayMode::Tape;
    const bool ping_pong = mode == DelayMode::PingPong;
    const detail::CubicPieces& tape_curve = detail::tanh_pieces();
    // Once the delay time and the offset have landed (a step no longer moves them), every later
    // step leaves them where they are: the block runs with both held, and without the tape's
    // wow the read positions are the same for every frame.
    const auto offset_step = [&](double state) {
        return state + std::clamp((offset_target - state) * offset_coefficient, -0.25, 0.25);
    };
    const bool held = glide_settled(delay, target, s) && offset_step(offset_state) == offset_state;
    // The tape's wow for the next `count` frames (none in the other modes), the wow's phase
    // stepping on in every mode. The library's sine and tanh per frame cost more than the rest
    // of the frame; the series and the curve pieces are within a few units in the last place of
    // them, and the sine runs for two frames at once.
    const auto tape_wow = [&](std::size_t count) {
        std::array<float, kWowChunk> wows{};
        std::array<float, kWowChunk> phases;
        for (std::size_t j = 0; j < count; ++j) {
            wow_phase += wow_step;
            if (wow_phase >= kTwoPi) wow_phase -= kTwoPi;
            phases[j] = wow_phase;
        }
        if (!tape) return wows;
        const auto depth = [fs](double sine) { return static_cast<float>(sine) * 0.0008f * fs; };
        std::size_t j = 0;
        for (; j + 2 <= count; j += 2) {
            const fx::TurnPair sine =
                fx::sin_cos_turns(fx::TurnPair{phases[j] * kTurnsPerRadian, phases[j + 1] * kTurnsPerRadian}).sin;
            wows[j] = depth(sine[0]);
            wows[j + 1] = depth(sine[1]);
        }
        if (j < count) wows[j] = depth(fx::sin_cos_turns(phases[j] * kTurnsPerRadian).first);
        return wows;
    };
    const auto run = [&]<bool kHeld>() __attribute__((always_inline)) {
        const float held_offset = static_cast<float>(offset_state);
        const float left_extra = std::max(-held_offset, 0.0f), right_extra = std::max(held_offset, 0.0f);
        const float held_left = std::clamp(delay + 0.0f + left_extra, 4.0f, high);
        const float held_right = std::clamp(delay * right_ratio + 0.0f + right_extra, 4.0f, high);
        for (std::size_t start = 0; start < frames; start += kWowChunk) {
            const std::size_t count = std::min(kWowChunk, frames - start);
            const std::array<float, kWowChunk> wows = tape_wow(count);
            for (std::size_t j = 0; j < count; ++j) {
                const std::size_t f = start + j;
                const float in_l = std::isfinite(left[f]) ? left[f] : 0.0f;
                const float in_r = std::isfinite(right[f]) ? right[f] : 0.0f;
                if constexpr (!kHeld) delay = dsp::one_pole_step(delay, target, s);
                float p_left = held_left, p_right = held_right;
                if (!kHeld || tape) {
                    const float wow = wows[j];
                    float offset = held_offset;
                    if constexpr (!kHeld) {
                        offset_state = offset_step(offset_state);
                        offset = static_cast<float>(offset_state);
                    }
                    p_left = std::clamp(delay + wow + std::max(-offset, 0.0f), 4.0f, high);
                    p_right = std::clamp(delay * right_ratio + wow + std::max(offset, 0.0f), 4.0f, high);
                }
                filter_l = dsp::one_pole_step(filter_l, read_line(line_l, n, write, p_left), k);
                filter_r = dsp::one_pole_step(filter_r, read_line(line_r, n, write, p_right), k);
                float source_l = filter_l, source_r = filter_r;
                if (tape) {
                    source_l = 0.9f * detail::tanh1(1.15f * filter_l, tape_curve);
                    source_r = 0.9f * detail::tanh1(1.15f * filter_r, tape_curve);
                } else if (ping_pong) {
                    std::swap(source_l, source_r);
                }
                line_l[write] = std::clamp(source_l * fb + (ping_pong ? (in_l + in_r) / 2.0f : in_l), -2.0f, 2.0f);
                line_r[write] = std::clamp(source_r * fb + (ping_pong ? 0.0f : in_r), -2.0f, 2.0f);
                write = write + 1 == n ? 0 : write + 1;
                const auto [wet_l, wet_r] = fx::process_wet_tone_frame(wet_, filter_l, filter_r);
                left[f] = std::clamp(wet_l * mix + in_l * dry, -1.8f, 1.8f);
                right[f] = std::clamp(wet_r * mix + in_r * dry, -1.8f, 1.8f);
            }
        }
    };
    if (held) {
        run.template operator()<true>();
    } else {
        run.template operator()<false>();
    }
    delay_ = delay;
    wow_phase_ = wow_phase;
    filter_left_ = filter_l;
    filter_right_ = filter_r;
    offset_ = offset_state;
    write_ = write;
}

void StereoDelayModule::reset() {
    std::fill(left_.begin(), left_.end(), 0.0f);
    std::fill(right_.begin(), right_.end(), 0.0f);
    write_ = 0;
    filter_left_ = filter_right_ = 0.0f;
    wow_phase_ = 0.0f;
    offset_ = offset_target_;
    started_ = false;
    fx::reset_wet_tone_stage(wet_);
}

}  // namespace rack
