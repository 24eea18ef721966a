// The built-in modal piano of the keys part: 24 voices (by default) in a voice pool, a sustain
// pedal and a smoothed output gain. Made off the audio thread; note events and rendering then
// run on the audio thread without allocating.
//
//   auto piano = synth::new_piano_synth(48000.0f);
//   piano.play_piano_note(60, 0.0f, 0.8f);      // velocity rounding to 0 is a note-off
//   piano.render_piano_block(left, right);       // adds into both buffers
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "synth/piano_params.hpp"
#include "synth/voice_pool.hpp"

namespace synth {

class PianoSynth {
public:
    static constexpr std::size_t kDefaultVoices = 24;
    static constexpr std::size_t kChunkFrames = 256;

    // `voices` is clamped to 1..64; `params` and `sample_rate` are sanitised.
    PianoSynth(float sample_rate, std::size_t voices, const PianoParams& params);

    // Note-on, or note-off when round(velocity · 127) is 0.
    void play_piano_note(std::uint8_t key, float detune_cents, float velocity);
    // Lifting the pedal releases every key that is not pressed.
    void set_sustain_pedal(bool down);
    // Adds min(left.size(), right.size()) frames into left and right.
    void render_piano_block(std::span<float> left, std::span<float> right);

    // Forgets which keys are pressed (a reset of the part instrument).
    void clear_key_down_marks() { key_down_.fill(false); }

    bool sustain_pedal() const { return sustain_; }
    bool key_down(std::uint8_t key) const { return key_down_[std::min<std::uint8_t>(key, 127)]; }
    VoicePool& pool() { return pool_; }
    const VoicePool& pool() const { return pool_; }
    const PianoParams& params() const { return params_; }
    float sample_rate() const { return sample_rate_; }
    float gain() const { return gain_; }

private:
    float sample_rate_;
    VoicePool pool_;
    std::array<bool, 128> key_down_{};
    std::array<float, kChunkFrames> scratch_left_{};
    std::array<float, kChunkFrames> scratch_right_{};
    PianoParams params_;
    float gain_;
    float gain_target_;
    float gain_coeff_;  // 15 ms one-pole
    bool sustain_ = false;
};

PianoSynth init_piano_synth(float sample_rate, std::size_t voices, const PianoParams& params);
PianoSynth new_piano_synth(float sample_rate, std::size_t voices = PianoSynth::kDefaultVoices);

}  // namespace synth
