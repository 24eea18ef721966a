/*
 * Turns key, velocity and pedal events into calls on a voice pool and mixes the pool's sound into
 * the caller's stereo buffers under a smoothed gain. Key state and pedal state together decide
 * when a note is released: at key up, or at pedal up if the pedal was held. Rendering adds to the
 * output, so the caller must clear or fill it beforehand.
 */
#include "dsp/smoothing.hpp"
#include "synth/piano_synth.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

namespace synth {

namespace {
constexpr std::size_t kMaxVoices = 64;

std::vector<PianoVoice> make_voices(float sample_rate, std::size_t count, const PianoParams& params) {
    std::vector<PianoVoice> voices;
    voices.reserve(count);
    for (std::size_t i = 0; i < count; ++i) voices.emplace_back(sample_rate, params);
    return voices;
}
}  // namespace

// The pool reads sample_rate_, so that member has to be initialised before it. A request for 0
// voices gives 1, and 100 gives kMaxVoices. The gain starts on its target, so there is no fade-in.
PianoSynth::PianoSynth(float sample_rate, std::size_t voices, const PianoParams& params)
    : sample_rate_(sanitize_piano_sample_rate(sample_rate)),
      pool_(make_voices(sample_rate_, std::clamp<std::size_t>(voices, 1, kMaxVoices), sanitize_piano_params(params))),
      params_(sanitize_piano_params(params)),
      gain_(params_.gain),
      gain_target_(params_.gain),
      gain_coeff_(static_cast<float>(dsp::time_constant_coefficient_seconds(0.015, static_cast<double>(sample_rate_)))) {}

void PianoSynth::play_piano_note(std::uint8_t key, float detune_cents, float velocity) {
    const std::uint8_t k = std::min<std::uint8_t>(key, 127);
    const float v = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    // Velocity is judged in 127 steps: 0.003 gives 0.381, rounds to 0 and means key up, while
    // 0.004 gives 0.508 and strikes. NaN counts as 0.
    const long rounded = std::lround(v * 127.0f);
    if (rounded != 0) {
        key_down_[k] = true;
        pool_.allocate_voice(k, detune_cents, velocity);  // the voice gets the unrounded velocity
        return;
    }
    if (!key_down_[k]) return;
    key_down_[k] = false;
    // With the pedal down the note rings on; clearing key_down_ lets set_sustain_pedal release it
    // later.
    if (!sustain_) pool_.release_voices_for_key(k);
}

void PianoSynth::set_sustain_pedal(bool down) {
    if (down == sustain_) return;
    sustain_ = down;
    if (down) return;
    for (std::size_t k = 0; k < key_down_.size(); ++k) {
        if (!key_down_[k]) pool_.release_voices_for_key(static_cast<std::uint8_t>(k));
    }
}

void PianoSynth::render_piano_block(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0) return;
    if (!pool_.any_voice_sounding()) {
        // Only the gain smoothing advances, in O(1), as if n frames had run.
        const double frames = static_cast<double>(std::min<std::size_t>(n, 2147483647u));
        // Each step scales the distance to the target by 1 - gain_coeff_, so n steps scale it by
        // that to the power n: a coefficient of 0.5 over 3 frames leaves an eighth.
        gain_ = gain_target_ + (gain_ - gain_target_) * static_cast<float>(std::pow(1.0 - gain_coeff_, frames));
        return;
    }
    for (std::size_t offset = 0; offset < n; offset += kChunkFrames) {
        const std::size_t chunk = std::min(kChunkFrames, n - offset);
        std::fill_n(scratch_left_.begin(), chunk, 0.0f);
        std::fill_n(scratch_right_.begin(), chunk, 0.0f);
        pool_.render_pool_voices(scratch_left_, scratch_right_, chunk);
        // Compares the gain with its own next step, not with the target, since rounding can stall
        // it just short.
        if (std::bit_cast<std::uint32_t>(dsp::one_pole_step(gain_, gain_target_, gain_coeff_)) ==
            std::bit_cast<std::uint32_t>(gain_)) {
            // The gain has settled: a step leaves it as it is, so the frames need no chain of steps.
            const float gain = gain_;
            for (std::size_t i = 0; i < chunk; ++i) {
                left[offset + i] += scratch_left_[i] * gain;
                right[offset + i] += scratch_right_[i] * gain;
            }
            continue;
        }
        for (std::size_t i = 0; i < chunk; ++i) {
            gain_ = dsp::one_pole_step(gain_, gain_target_, gain_coeff_);
            left[offset + i] += scratch_left_[i] * gain_;
            right[offset + i] += scratch_right_[i] * gain_;
        }
    }
}

PianoSynth init_piano_synth(float sample_rate, std::size_t voices, const PianoParams& params) {
    return PianoSynth(sample_rate, voices, params);
}

PianoSynth new_piano_synth(float sample_rate, std::size_t voices) {
    return init_piano_synth(sample_rate, voices, PianoParams{});
}

}  // namespace synth
