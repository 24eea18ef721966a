/*
 * Describes the sound of a part: a patch, a bypass switch and a mix for the kit's channels. It
 * reads and writes them as JSON, decides which combinations a role may use and turns the mix into
 * left and right gains. Reading checks structure and number types only, so sound_valid_for_role
 * has to follow before a sound from outside is used. The gain calculation limits its own inputs
 * and does not rely on that check.
 */
#include "player/session/sound.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "dsp/decibels.hpp"
#include "support/json/record.hpp"

namespace player::session {
namespace {

namespace json = support::json;
using companion_programs::DirectProgram;
using companion_programs::FactoryProgram;
using companion_programs::UserProgram;

constexpr std::string_view kSoundKeys[] = {"patch", "bypass", "kit"};
constexpr std::string_view kKitKeys[] = {"channels"};
constexpr std::string_view kChannelKeys[] = {"db", "pan", "mute", "solo"};
// The order gives the variant numbers used in read_patch.
constexpr std::string_view kPatchNames[] = {"direct", "factory", "user"};

// A mask of 0 makes each key optional, here and in the two shapes below, but an unknown key is
// refused.
constexpr json::RecordShape kSoundShape{"Sound", kSoundKeys, 0, json::UnknownKeys::Refuse};
constexpr json::RecordShape kKitShape{"KitMix", kKitKeys, 0, json::UnknownKeys::Refuse};
constexpr json::RecordShape kChannelShape{"Channel", kChannelKeys, 0, json::UnknownKeys::Refuse};

bool read_channel(json::Reader& reader, Channel& out) {
    return json::read_record(reader, kChannelShape, [&](std::size_t field) {
        switch (field) {
            case 0: return reader.read_integer(out.db, "i8");
            case 1: return reader.read_integer(out.pan, "i8");
            case 2: return reader.read_bool(out.mute);
            default: return reader.read_bool(out.solo);
        }
    });
}

bool read_kit(json::Reader& reader, KitMix& out) {
    // The index is ignored because channels is the only key.
    return json::read_record(reader, kKitShape, [&](std::size_t) {
        return json::read_fixed_array(reader, kKitChannelCount, [&](std::size_t index) {
            return read_channel(reader, out.channels[index]);
        });
    });
}

// Accepts two spellings. A bare name works for direct alone, as the other variants need a payload;
// the keyed form takes null for direct, a name for factory and an array of bytes for user.
bool read_patch(json::Reader& reader, SoundPatch& out) {
    const auto unit = [&](std::size_t variant) {
        if (variant != 0) return json::fail_unit_variant(reader);
        out = DirectProgram{};
        return true;
    };
    const auto payload = [&](std::size_t variant) {
        switch (variant) {
            case 0: out = DirectProgram{}; return reader.read_null();
            case 1: {
                // Read into a local first, so a failed read leaves the previous patch in place.
                // The user digest below is handled the same way.
                FactoryProgram factory;
                if (!reader.read_string(factory.name)) return false;
                out = std::move(factory);
                return true;
            }
            default: {
                UserProgram user;
                if (!json::read_fixed_array(reader, user.digest.size(), [&](std::size_t index) {
                        return reader.read_integer(user.digest[index], "u8");
                    }))
                    return false;
                out = user;
                return true;
            }
        }
    };
    return json::read_variant(reader, kPatchNames, "enum SoundPatch", unit, payload);
}

// Writes the forms that read_patch accepts, using the bare name for direct.
void write_patch(json::Writer& writer, const SoundPatch& patch) {
    if (const auto* factory = std::get_if<FactoryProgram>(&patch)) {
        writer.begin_object();
        writer.member("factory", factory->name);
        writer.end_object();
    } else if (const auto* user = std::get_if<UserProgram>(&patch)) {
        writer.begin_object();
        writer.key("user");
        writer.begin_array();
        for (std::uint8_t byte : user->digest) writer.value_integer(byte);
        writer.end_array();
        writer.end_object();
    } else {
        writer.value_string("direct");
    }
}

bool all_channels_default(const KitMix& kit) {
    return std::all_of(kit.channels.begin(), kit.channels.end(), [](const Channel& c) { return c == Channel{}; });
}

}  // namespace

// Lets write_settings leave the sound out. One changed channel is enough to make it non-default.
bool sound_is_default(const Sound& sound) {
    return std::holds_alternative<DirectProgram>(sound.patch) && !sound.bypass && all_channels_default(sound.kit);
}

// Drums and other parts are opposites here. Drums must keep the direct program and may adjust the
// channels within limits; other parts may choose a program but must leave the kit mix at its
// defaults.
bool sound_valid_for_role(const Sound& sound, PartRole role) {
    if (role == PartRole::Drums) {
        if (!std::holds_alternative<DirectProgram>(sound.patch)) return false;
        return std::all_of(sound.kit.channels.begin(), sound.kit.channels.end(), [](const Channel& c) {
            return c.db >= kSilentChannelDb && c.db <= kMaxChannelDb && c.pan >= -kMaxChannelPan &&
                   c.pan <= kMaxChannelPan;
        });
    }
    return all_channels_default(sound.kit) && companion_programs::is_valid_program_name(sound.patch);
}

// Balances each channel with square roots, so the squares of both sides add up to the same total
// at any pan. The centre gives 1 and 1 times the gain; a position of 0.5 gives about 0.707 left
// and 1.225 right, and 0.5 + 1.5 is again 2.
std::array<StereoGain, kKitChannelCount> kit_channel_gains(const KitMix& kit) {
    const bool any_solo = std::any_of(kit.channels.begin(), kit.channels.end(), [](const Channel& c) { return c.solo; });
    std::array<StereoGain, kKitChannelCount> gains{};
    for (std::size_t i = 0; i < kKitChannelCount; ++i) {
        const Channel& c = kit.channels[i];
        // Mute beats solo. A channel with both set is silent, yet still silences the channels
        // without solo. The lowest level counts as off, not as a very small gain. Skipped channels
        // keep their value-initialised entry.
        if (c.mute || c.db <= kSilentChannelDb || (any_solo && !c.solo)) continue;
        const float gain = dsp::db_to_gain(static_cast<float>(std::min(c.db, kMaxChannelDb)));
        // The clamp bounds how far the position can move from the centre; beyond 1 in either
        // direction a square root would get a negative argument and yield NaN.
        const float position = static_cast<float>(std::clamp<int>(c.pan, -kMaxChannelPan, kMaxChannelPan)) / 100.0f;
        gains[i] = {std::sqrt(1.0f - position) * gain, std::sqrt(1.0f + position) * gain};
    }
    return gains;
}

bool read_sound(json::Reader& reader, Sound& out) {
    return json::read_record(reader, kSoundShape, [&](std::size_t field) {
        switch (field) {
            case 0: return read_patch(reader, out.patch);
            case 1: return reader.read_bool(out.bypass);
            default: return read_kit(reader, out.kit);
        }
    });
}

// Writes out all the keys, defaults included.
void write_sound(json::Writer& writer, const Sound& sound) {
    writer.begin_object();
    writer.key("patch");
    write_patch(writer, sound.patch);
    writer.member("bypass", sound.bypass);
    writer.key("kit");
    writer.begin_object();
    writer.key("channels");
    writer.begin_array();
    // Channels have no names in the output, so their position identifies them, and read_kit
    // expects exactly kKitChannelCount entries.
    for (const Channel& c : sound.kit.channels) {
        writer.begin_object();
        writer.member("db", c.db);
        writer.member("pan", c.pan);
        writer.member("mute", c.mute);
        writer.member("solo", c.solo);
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
    writer.end_object();
}

}  // namespace player::session
