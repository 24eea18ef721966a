// One piano voice: a modal voice plus the 3 ms stop fade used when every note must end at once.
#pragma once

#include <cstdint>
#include <span>

#include "synth/piano_modal.hpp"

namespace synth {

struct PianoVoice {
    PianoVoice(float sample_rate, const PianoParams& params);

    ModalVoice modal;
    float fade_level = 1.0f;
    float fade_factor;  // falls 60 dB in 3 ms
    bool stopping = false;
};

inline bool piano_voice_sounding(const PianoVoice& voice) { return voice.modal.active; }
// Sounding, and either fading out or released.
inline bool piano_voice_releasing(const PianoVoice& voice) {
    return voice.modal.active && (voice.stopping || voice.modal.released);
}

// A voice that was fading out is silenced first; a sounding one adds the new strike.
void start_piano_voice(PianoVoice& voice, std::uint8_t key, float detune_cents, float velocity);
// Starts the stop fade of a sounding voice (one already fading carries on).
void stop_piano_voice(PianoVoice& voice);
// Adds min(n, sizes) frames of the voice into left and right.
void render_piano_voice(PianoVoice& voice, std::span<float> left, std::span<float> right, std::size_t n);
// Adds min(n, sizes) frames of every sounding voice into left and right, voices in list order
// (as render_piano_voice for each in turn would, to the bit).
void render_piano_voices(std::span<PianoVoice> voices, std::span<float> left, std::span<float> right, std::size_t n);

}  // namespace synth
