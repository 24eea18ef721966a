// The piano's voice pool: a fixed set of voices made once. It decides which voice a new note
// gets (the same key's voice, else an idle one, else the longest-releasing one, else the oldest),
// which voices a key release ends, and ends or stops every voice at once. Never allocates after
// creation; audio thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "synth/piano_voice.hpp"

namespace synth {

class VoicePool {
public:
    explicit VoicePool(std::vector<PianoVoice> voices);

    // Chooses a voice, records the note and starts it; the voice index, none for an empty pool.
    std::optional<std::size_t> allocate_voice(std::uint8_t key, float detune_cents, float velocity);
    // Ends the held notes of one key (not those already released or stopping).
    void release_voices_for_key(std::uint8_t key);
    void release_all_voices();
    // Fades every sounding voice out in 3 ms.
    void stop_all_voices();
    // Adds n frames of every sounding voice into left and right, voices in list order.
    void render_pool_voices(std::span<float> left, std::span<float> right, std::size_t n);

    bool any_voice_sounding() const;
    std::size_t voice_count() const { return voices_.size(); }
    const PianoVoice& voice(std::size_t index) const { return voices_.at(index); }
    std::uint8_t key_of(std::size_t index) const { return keys_.at(index); }
    std::uint64_t serial_of(std::size_t index) const { return serials_.at(index); }
    bool held(std::size_t index) const { return held_.at(index) != 0; }

private:
    std::vector<PianoVoice> voices_;
    std::vector<std::uint8_t> keys_;       // the key each voice was last started for
    std::vector<std::uint64_t> serials_;   // start serial of each voice's current note
    std::vector<std::uint8_t> held_;       // note-on until the key is released
    std::uint64_t counter_ = 0;            // the last serial handed out
};

inline VoicePool new_voice_pool(std::vector<PianoVoice> voices) { return VoicePool(std::move(voices)); }

}  // namespace synth
