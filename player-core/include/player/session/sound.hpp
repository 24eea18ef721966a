// A take's sound: the patch that plays the part (the companion program choice), a bypass
// switch, and the drum-kit mix of six channels in the order bass drum, snare, hats, toms,
// ride, crash. The drums role plays the built-in kit only and mixes it; the other roles play a
// program and leave the kit at its defaults.
//
//   if (!sound_valid_for_role(settings.sound, PartRole::Drums)) ...
//   auto gains = kit_channel_gains(settings.sound.kit);   // (left, right) per channel
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "companion_programs/program_ref.hpp"
#include "player/session/part_role.hpp"
#include "support/json/reader.hpp"
#include "support/json/writer.hpp"

namespace player::session {

using SoundPatch = companion_programs::ProgramRef;

inline constexpr std::size_t kKitChannelCount = 6;
inline constexpr std::int8_t kSilentChannelDb = -60;  // and below: silence
inline constexpr std::int8_t kMaxChannelDb = 12;
inline constexpr std::int8_t kMaxChannelPan = 100;

struct Channel {
    std::int8_t db = 0;   // valid -60..=12
    std::int8_t pan = 0;  // -100 full left ..= 100 full right
    bool mute = false;
    bool solo = false;
    bool operator==(const Channel&) const = default;
};

struct KitMix {
    std::array<Channel, kKitChannelCount> channels{};
    bool operator==(const KitMix&) const = default;
};

struct Sound {
    SoundPatch patch;
    bool bypass = false;  // plays the part as `direct` (drums: with the default kit mix)
    KitMix kit;
    bool operator==(const Sound&) const = default;
};

bool sound_is_default(const Sound& sound);
bool sound_valid_for_role(const Sound& sound, PartRole role);

using StereoGain = std::pair<float, float>;  // (left, right)
// Solo silences every channel without solo; centre pan keeps the full gain on both sides.
std::array<StereoGain, kKitChannelCount> kit_channel_gains(const KitMix& kit);

// JSON form: every key optional, unknown keys refused.
bool read_sound(support::json::Reader& reader, Sound& out);
void write_sound(support::json::Writer& writer, const Sound& sound);

}  // namespace player::session
