/*
 * Assigns struck keys to a fixed set of piano voices and passes releases, stops and rendering on
 * to them. The key, strike serial and held flag of voice v sit at index v of three arrays sized
 * once from the voice list. A strike stamps its voice from a rising counter, and later strikes
 * compare those serials to find the oldest or newest note.
 */
#include "synth/voice_pool.hpp"

namespace synth {

VoicePool::VoicePool(std::vector<PianoVoice> voices)
    : voices_(std::move(voices)),
      keys_(voices_.size(), 0),
      serials_(voices_.size(), 0),
      held_(voices_.size(), 0) {}

std::optional<std::size_t> VoicePool::allocate_voice(std::uint8_t key, float detune_cents, float velocity) {
    std::optional<std::size_t> same, idle, releasing, oldest;
    // Strict comparisons keep the earliest voice in list order on equal serials.
    const auto older = [&](const std::optional<std::size_t>& best, std::size_t v) {
        return !best || serials_[v] < serials_[*best];
    };
    for (std::size_t v = 0; v < voices_.size(); ++v) {
        const PianoVoice& voice = voices_[v];
        if (piano_voice_sounding(voice)) {
            if (keys_[v] == key && (!same || serials_[v] > serials_[*same])) same = v;
            if (piano_voice_releasing(voice) && older(releasing, v)) releasing = v;
        } else if (older(idle, v)) {
            idle = v;
        }
        if (older(oldest, v)) oldest = v;
    }
    // A sounding voice of the same key wins, so restriking 60 reuses its voice; then come the
    // longest unused idle voice, the oldest releasing one and the oldest of all. The result is
    // empty only for a pool without voices.
    const std::optional<std::size_t> chosen = same ? same : idle ? idle : releasing ? releasing : oldest;
    if (!chosen) return std::nullopt;
    const std::size_t v = *chosen;
    serials_[v] = ++counter_;
    keys_[v] = key;
    held_[v] = 1;
    start_piano_voice(voices_[v], key, detune_cents, velocity);
    return v;
}

void VoicePool::release_voices_for_key(std::uint8_t key) {
    for (std::size_t v = 0; v < voices_.size(); ++v) {
        PianoVoice& voice = voices_[v];
        // Voices keep their last key after falling silent, hence the sounding check; a fading
        // voice is left to its fade.
        if (keys_[v] == key && piano_voice_sounding(voice) && !voice.stopping && !voice.modal.released && held_[v]) {
            held_[v] = 0;
            release_modal_voice(voice.modal);
        }
    }
}

void VoicePool::release_all_voices() {
    for (std::size_t v = 0; v < voices_.size(); ++v) {
        held_[v] = 0;
        PianoVoice& voice = voices_[v];
        if (piano_voice_sounding(voice) && !voice.stopping && !voice.modal.released) release_modal_voice(voice.modal);
    }
}

void VoicePool::stop_all_voices() {
    for (std::size_t v = 0; v < voices_.size(); ++v) {
        held_[v] = 0;
        stop_piano_voice(voices_[v]);
    }
}

void VoicePool::render_pool_voices(std::span<float> left, std::span<float> right, std::size_t n) {
    render_piano_voices(voices_, left, right, n);
}

bool VoicePool::any_voice_sounding() const {
    for (const PianoVoice& voice : voices_) {
        if (piano_voice_sounding(voice)) return true;
    }
    return false;
}

}  // namespace synth
