/*
 * Shifts pitch by reading a ring buffer through two taps whose delay sweeps across a window while
 * new samples are written. The taps run half a cycle apart and are crossfaded, so each one is
 * silent when its delay jumps back. Setting the semitones derives the ratio and the phase step,
 * and a step of zero bypasses the taps.
 */
#include "fx/stretch/pitch_shifter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/clamp.hpp"
#include "dsp/ring.hpp"
#include "dsp/sample_rate.hpp"

namespace fx {
namespace {

float window_gain(float phase) {
    if (!std::isfinite(phase) || !(phase < 1.0f)) return 0.0f;
    return 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * phase);
}

float read_tap(const PitchShifter& s, float phase) {
    const auto size = static_cast<double>(s.buffer.size());
    // Upward shifts shrink the delay and downward shifts grow it, by window * step = |ratio - 1|
    // samples per frame. At +12 semitones the ratio is 2, so the delay falls one sample per frame
    // and the tap reads at double speed.
    double d = s.ratio >= 1.0f ? static_cast<double>(s.window) * (1.0 - phase) : static_cast<double>(s.window) * phase;
    d = std::isfinite(d) ? dsp::clamp_ordered(d, 0.0, size - 2.0) : 0.0;
    // The write position has already moved on, so the extra 1 makes zero delay mean the newest
    // sample.
    double position = static_cast<double>(static_cast<std::int64_t>(s.write_position)) - d - 1.0;
    if (position < 0.0) position += size;
    if (!std::isfinite(position) || position < 0.0 || position >= size) position = 0.0;
    const double whole = std::floor(position);
    const auto i = static_cast<std::size_t>(whole);
    const auto j = i + 1 == s.buffer.size() ? 0 : i + 1;
    const float fraction = std::clamp(static_cast<float>(position - whole), 0.0f, 1.0f);
    return s.buffer[i] + (s.buffer[j] - s.buffer[i]) * fraction;
}

}  // namespace

PitchShifter new_pitch_shifter(float sample_rate) {
    PitchShifter s;
    s.fs = dsp::sanitize_sample_rate(sample_rate);
    s.window = static_cast<std::uint64_t>(dsp::clamp_ordered(std::round(0.06 * s.fs), 256.0, 4096.0));
    s.buffer.assign(4 * s.window, 0.0f);
    return s;
}

void set_pitch_shift_semitones(PitchShifter& s, float semitones) {
    const float value = dsp::sanitize_clamp(semitones, 0.0f, -24.0f, 24.0f);
    // The comparison is with the last accepted value, so tiny changes add up until they pass the
    // threshold.
    if (std::abs(value - s.semitones) < 0.001f) return;
    s.semitones = value;
    s.ratio = std::pow(2.0f, value / 12.0f);
    s.step = std::min(std::abs(s.ratio - 1.0f) / static_cast<float>(s.window), 0.25f);
    if (s.step == 0.0f) s.phase = 0.0f;
}

float process_pitch_shifter_sample(PitchShifter& s, float x) {
    x = std::clamp(x, -1.0f, 1.0f);
    s.buffer[s.write_position] = x;
    dsp::advance_ring(s.write_position, s.buffer.size());
    // Returning only after the write keeps the history current for when a shift is switched on.
    if (s.step == 0.0f) return x;

    float phase2 = s.phase + 0.5f;
    if (phase2 >= 1.0f) phase2 -= 1.0f;
    const float tap1 = read_tap(s, s.phase);
    const float tap2 = read_tap(s, phase2);
    const float w1 = window_gain(s.phase);  // phase is kept in [0, 1)
    const float w2 = window_gain(phase2);
    // Half a cycle apart the two gains sum to one, apart from rounding.
    const float y = (tap1 * w1 + tap2 * w2) / std::max(w1 + w2, 1e-6f);
    float next = s.phase + s.step;  // step <= 0.25, so one wrap suffices
    if (next >= 1.0f) next -= 1.0f;
    s.phase = std::isfinite(next) ? next : 0.0f;
    return std::clamp(y, -1.0f, 1.0f);
}

void reset_pitch_shifter(PitchShifter& s) {
    std::fill(s.buffer.begin(), s.buffer.end(), 0.0f);
    s.write_position = 0;
    s.phase = 0.0f;
}

}  // namespace fx
