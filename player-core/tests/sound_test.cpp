/*
 * Covers the Sound value from its JSON form to the gains it yields. read_result and written are
 * the two halves of a round trip, and read_result also turns a parse failure into its message so
 * that a table can compare text. Parsing and validity are separate steps: the reader accepts
 * values that sound_valid_for_role refuses, such as a factory name with a tab. The last test turns
 * a KitMix into a left and a right gain per channel.
 */
#include "player/session/sound.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/json/reader.hpp"
#include "support/json/writer.hpp"

namespace player::session {
namespace {

using companion_programs::DirectProgram;
using companion_programs::FactoryProgram;
using companion_programs::UserProgram;

// finish() runs only once read_sound has succeeded, so the message belongs to the first step that
// failed. `out` is written on success alone and may be null when only the message matters.
std::string read_result(std::string_view text, Sound* out = nullptr) {
    support::json::Reader reader(text);
    Sound sound;
    if (!read_sound(reader, sound) || !reader.finish()) return reader.error().message;
    if (out) *out = sound;
    return "ok";
}

std::string written(const Sound& sound) {
    std::string text;
    support::json::Writer writer(text);
    write_sound(writer, sound);
    return text;
}

TEST(SoundAndKitMix, ReadsAndWritesItsJsonForm) {
    Sound empty;
    // Missing fields keep their defaults, so an empty object is a complete sound.
    ASSERT_EQ(read_result("{}", &empty), "ok");
    EXPECT_TRUE(sound_is_default(empty));

    Sound bypassed;
    // Bypass alone makes a sound count as changed, even with the default patch and kit.
    bypassed.bypass = true;
    EXPECT_FALSE(sound_is_default(bypassed));

    Sound sound;
    UserProgram user;
    // The largest byte is 31 × 8 = 248, so the 32 values stay distinct and a shifted or swapped
    // byte breaks the comparison.
    for (std::size_t i = 0; i < 32; ++i) user.digest[i] = static_cast<std::uint8_t>(i * 8);
    sound.patch = user;
    // These two channels sit at the ends of the valid ranges, -60 and 12 for db and -100 and 100
    // for pan, with mute and solo set in turn.
    sound.kit.channels[1] = {-60, 100, true, false};
    sound.kit.channels[5] = {12, -100, false, true};
    // The factory name holds a tab and quotes, which JSON must escape, so the round trip tests
    // both escaping and unescaping.
    for (const Sound& s : {sound, bypassed, Sound{FactoryProgram{"Tab\t\"Name\""}, false, {}}}) {
        Sound back;
        ASSERT_EQ(read_result(written(s), &back), "ok") << written(s);
        EXPECT_EQ(back, s);
    }
    // Comparing the exact text fixes the key order, the lack of spaces and the writing out of
    // default channels.
    EXPECT_EQ(written(bypassed),
              R"({"patch":"direct","bypass":true,"kit":{"channels":[)"
              R"({"db":0,"pan":0,"mute":false,"solo":false},{"db":0,"pan":0,"mute":false,"solo":false},)"
              R"({"db":0,"pan":0,"mute":false,"solo":false},{"db":0,"pan":0,"mute":false,"solo":false},)"
              R"({"db":0,"pan":0,"mute":false,"solo":false},{"db":0,"pan":0,"mute":false,"solo":false}]}})");
}

TEST(SoundAndKitMix, RefusesFaultyJson) {
    const std::string five = R"({"kit":{"channels":[{},{},{},{},{}]}})";
    const std::string seven = R"({"kit":{"channels":[{},{},{},{},{},{},{}]}})";
    struct Case {
        std::string text;
        std::string_view message;
    };
    // Columns count from 1. A wrong array length is reported at the closing bracket, after the
    // extra elements have been read: with seven channels that is column 41. A number out of range
    // is reported at its last digit, and an unknown or repeated field at the colon after its name.
    const Case cases[] = {
        {five, "invalid length 5, expected an array of length 6 at line 1 column 35"},
        {seven, "invalid length 7, expected an array of length 6 at line 1 column 41"},
        {R"({"kit":{"channels":[{"db":-129}]}})",
         "invalid value: integer `-129`, expected i8 at line 1 column 30"},
        {R"({"volume":1})", "unknown field `volume`, expected one of `patch`, `bypass`, `kit` at line 1 column 10"},
        {R"({"kit":{"channels":[{"gain":1}]}})",
         "unknown field `gain`, expected one of `db`, `pan`, `mute`, `solo` at line 1 column 28"},
        {R"({"patch":"preset"})",
         "unknown variant `preset`, expected one of `direct`, `factory`, `user` at line 1 column 17"},
        {R"({"patch":"factory"})", "invalid type: unit variant, expected newtype variant at line 1 column 18"},
        {R"({"patch":{"user":[1,2]}})", "invalid length 2, expected an array of length 32 at line 1 column 22"},
        {R"({"patch":{"user":[256]}})", "invalid value: integer `256`, expected u8 at line 1 column 21"},
        {R"({"bypass":true,"bypass":false})", "duplicate field `bypass` at line 1 column 24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_result(c.text), c.message);
    }
}

TEST(SoundAndKitMix, ValidityDependsOnTheRole) {
    const auto kit_with = [](Channel channel) {
        Sound sound;
        sound.kit.channels[3] = channel;
        return sound;
    };
    struct Case {
        std::string_view name;
        Sound sound;
        bool drums;
        bool others;
    };
    // Drums accept kit changes within the ranges but no factory or user patch; the other roles
    // accept those patches but need a default kit. A factory name may not be empty, exceed 128
    // bytes or hold control characters. U+0085 is one of these, stored as the two bytes C2 85, so
    // a test for bytes below 0x20 would miss it.
    const Case cases[] = {
        {"default", Sound{}, true, true},
        {"db -60", kit_with({-60, 0, false, false}), true, false},
        {"db 12", kit_with({12, 0, false, false}), true, false},
        {"db -61", kit_with({-61, 0, false, false}), false, false},
        {"db 13", kit_with({13, 0, false, false}), false, false},
        {"pan -100", kit_with({0, -100, false, false}), true, false},
        {"pan 100", kit_with({0, 100, false, false}), true, false},
        {"pan -101", kit_with({0, -101, false, false}), false, false},
        {"muted", kit_with({0, 0, true, false}), true, false},
        {"db 1", kit_with({1, 0, false, false}), true, false},
        {"factory of 128 bytes", Sound{FactoryProgram{std::string(128, 'x')}, false, {}}, false, true},
        {"factory of 129 bytes", Sound{FactoryProgram{std::string(129, 'x')}, false, {}}, false, false},
        {"empty factory name", Sound{FactoryProgram{""}, false, {}}, false, false},
        {"factory name with a tab", Sound{FactoryProgram{"a\tb"}, false, {}}, false, false},
        {"factory name with U+0085", Sound{FactoryProgram{"a\xC2\x85"}, false, {}}, false, false},
        {"user digest", Sound{UserProgram{}, true, {}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sound_valid_for_role(c.sound, PartRole::Drums), c.drums);
        for (PartRole role : {PartRole::Keys, PartRole::Bass, PartRole::Guitar})
            EXPECT_EQ(sound_valid_for_role(c.sound, role), c.others);
    }
}

TEST(SoundAndKitMix, ChannelGainsFollowLevelPanMuteAndSolo) {
    const float root2 = std::sqrt(2.0f);
    struct Case {
        std::string_view name;
        Channel channel;
        float left, right;
    };
    // Level is 10^(db / 20), so 12 gives 3.98107, except that -60 is true silence instead of
    // 0.001, a difference the 1e-5 tolerance can see. Centre pan leaves both sides at 1 and a full
    // pan gives √2 on one side, so the squares add up to 2 in either case. Pan 127 is held at the
    // limit of 100.
    const Case cases[] = {
        {"centre", {0, 0, false, false}, 1.0f, 1.0f},
        {"+12 dB", {12, 0, false, false}, 3.98107f, 3.98107f},
        {"-60 dB", {-60, 0, false, false}, 0.0f, 0.0f},
        {"-6 dB", {-6, 0, false, false}, 0.501187f, 0.501187f},
        {"full left", {0, -100, false, false}, root2, 0.0f},
        {"full right", {0, 100, false, false}, 0.0f, root2},
        {"pan past the range", {0, 127, false, false}, 0.0f, root2},
        {"muted", {0, 0, true, false}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitMix kit;
        kit.channels[0] = c.channel;
        const auto gains = kit_channel_gains(kit);
        EXPECT_NEAR(gains[0].first, c.left, 1e-5f);
        EXPECT_NEAR(gains[0].second, c.right, 1e-5f);
    }
    KitMix solo;
    solo.channels[1].solo = true;
    solo.channels[4] = {0, 0, true, true};  // muted and soloed: silent, yet it still silences others
    const auto gains = kit_channel_gains(solo);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Channel 1 is heard because it is soloed and not muted. Silence and unity gain are
        // expected exactly, so no tolerance is used here.
        const float expected = i == 1 ? 1.0f : 0.0f;
        EXPECT_EQ(gains[i].first, expected);
        EXPECT_EQ(gains[i].second, expected);
    }
}

}  // namespace
}  // namespace player::session
