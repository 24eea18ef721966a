// Chorus voice bank: one channel, one delay buffer read by one to four modulated taps, averaged
// and mixed with the dry signal. The rack's classic chorus runs one bank per channel.
//
//   auto bank = fx::new_chorus_channel_voices(48000.0f, {.voices = 3});
//   fx::process_chorus_channel_voices(bank, samples);   // in place
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fx/history/buffer.hpp"
#include "fx/move_only.hpp"
#include "fx/smoothing.hpp"

namespace fx {

struct ChorusVoiceSettings {
    std::uint64_t voices = 1;
    float rate = 0.8f;
    float depth = 0.5f;
    float spread = 0.7f;
    float mix = 0.35f;
    float base_delay = 14.0f;
    float max_excursion = 6.0f;
    bool operator==(const ChorusVoiceSettings&) const = default;
};

struct ChorusVoiceBank {
    HistoryBuffer ring;  // 60 ms plus guard samples
    ChorusVoiceSettings settings;
    float lfo_phase = 0.0f;
    float fs = 48000.0f;
    SmoothedValue<float> depth;
    SmoothedValue<float> mix;
    [[no_unique_address]] MoveOnly move_only;
};

ChorusVoiceSettings sanitize_chorus_voice_values(const ChorusVoiceSettings& settings);
ChorusVoiceBank new_chorus_channel_voices(float sample_rate, const ChorusVoiceSettings& settings);
// Graph form: the buffer comes from the node's planned storage (it must hold
// chorus_voice_buffer_length(sample_rate) samples) and the sample rate is kept as given.
std::size_t chorus_voice_buffer_length(float sample_rate);
ChorusVoiceBank new_chorus_channel_voices_in_storage(std::vector<float> storage, float sample_rate,
                                                     const ChorusVoiceSettings& settings);
// Stores sanitised settings; depth and mix glide to the new values.
void sanitize_chorus_voice_settings(ChorusVoiceBank& bank, const ChorusVoiceSettings& settings);
// The same, with depth and mix jumping to the new values.
void configure_chorus_channel_voices_snapped(ChorusVoiceBank& bank, const ChorusVoiceSettings& settings);
void process_chorus_channel_voices(ChorusVoiceBank& bank, std::span<float> samples);
void reset_chorus_channel_voices(ChorusVoiceBank& bank);

}  // namespace fx
