/*
 * Checks how one part's instrument is built, played and mixed. The tests get an instrument from
 * build_part_synthesizer or the instrument_for fixture, feed it notes through
 * instrument_note_event and pull audio with render_part_instrument, reaching into the source
 * variant where an effect shows only in its state. Pure helpers such as the drum key map, the lift
 * mapping and the soft clip are checked directly with numbers. Order matters in the kit mix tests:
 * changing the mix only arms a ramp, and the gains move when later blocks are rendered or a hard
 * reset cuts the ramp short.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "companion_programs/program_loader.hpp"
#include "player/stream/instrument_set.hpp"
#include "player/library/packed.hpp"
#include "player/stream/part_instrument.hpp"
#include "stream_fixtures.hpp"

namespace player::stream {
namespace {

using session::PartRole;
using session::Sound;
using testing::instrument_for;

TEST(PartInstrument, SampleRatesOutsideTheClockRangeAreRefused) {
    struct Case {
        std::uint32_t rate;
        bool builds;
    };
    // Both ends of the range are inclusive: 16'000 and 192'000 build, and one hertz beyond either
    // is refused, whatever the role.
    for (const Case c : {Case{15'999, false}, Case{16'000, true}, Case{192'000, true}, Case{192'001, false}}) {
        for (PartRole role : {PartRole::Keys, PartRole::Bass, PartRole::Drums, PartRole::Guitar}) {
            SCOPED_TRACE(::testing::Message() << c.rate << " role " << static_cast<int>(role));
            auto built = build_part_synthesizer(role, c.rate, Sound{});
            ASSERT_EQ(built.has_value(), c.builds);
            if (!c.builds) {
                EXPECT_EQ(built.error(), (StreamError{StreamErrorKind::UnsupportedAudioClock, "Unsupported audio clock"}));
            }
        }
    }
}

TEST(PartInstrument, ASoundTheRoleCannotPlayIsAnUnsupportedClock) {
    Sound drums_with_program;
    drums_with_program.patch = companion_programs::FactoryProgram{"Crystal Studio Clean"};
    auto built = build_part_synthesizer(PartRole::Drums, 48000, drums_with_program);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, "Unsupported audio clock");
    // The guitar does accept factory programs, so the refusal here comes from the tab inside the
    // name. It surfaces with the same clock message as the drums case above.
    Sound bad_name;
    bad_name.patch = companion_programs::FactoryProgram{std::string("tab\there")};
    EXPECT_EQ(build_part_synthesizer(PartRole::Guitar, 48000, bad_name).error().message, "Unsupported audio clock");
}

TEST(PartInstrument, BuildsTheRolesSource) {
    EXPECT_TRUE(std::holds_alternative<PianoSource>(instrument_for(PartRole::Keys).source));
    EXPECT_TRUE(std::holds_alternative<synth::SoundFontSynth>(instrument_for(PartRole::Bass).source));
    EXPECT_TRUE(std::holds_alternative<KitSource>(instrument_for(PartRole::Drums).source));
    EXPECT_TRUE(std::holds_alternative<synth::SoundFontSynth>(instrument_for(PartRole::Guitar).source));

    // Bypass wins over the patch: the keys still get their own source, and the named program is
    // not attached, so the pointer stays null.
    Sound keys_bypassed;
    keys_bypassed.patch = companion_programs::FactoryProgram{"Crystal Studio Clean"};
    keys_bypassed.bypass = true;
    auto keys = build_part_synthesizer(PartRole::Keys, 48000, keys_bypassed);
    ASSERT_TRUE(keys);
    EXPECT_TRUE(std::holds_alternative<PianoSource>(keys->source));
    EXPECT_EQ(keys->program, nullptr);

    // A bypassed kit likewise ignores its stored mix. The -20 dB on channel 1 must not reach the
    // source, which holds a default KitMix instead.
    Sound drums_bypassed;
    drums_bypassed.kit.channels[1].db = -20;
    drums_bypassed.bypass = true;
    auto drums = build_part_synthesizer(PartRole::Drums, 48000, drums_bypassed);
    ASSERT_TRUE(drums);
    EXPECT_EQ(std::get<KitSource>(drums->source).mix, session::KitMix{});
}

TEST(PartInstrument, GuitarWithAFactoryProgramCarriesItsRack) {
    Sound sound;
    sound.patch = companion_programs::FactoryProgram{"Crystal Studio Clean"};
    auto set = build_instrument_set(PartRole::Guitar, 48000, sound);
    // GoogleTest evaluates the streamed text only when the assertion fails, so error() is not
    // called on a set that holds a value.
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_NE(set->part.program, nullptr);
    EXPECT_NE(set->audition.instrument.program, nullptr);
    EXPECT_FALSE(set->custom_cabinet_missing);
}

TEST(PartInstrument, BankAndSynthFailuresPassTheirTextsOn) {
    // The expected text is fetched from the bank library instead of being spelled out, so this
    // checks that the message passes through unchanged, whatever its wording.
    auto missing = build_soundfont_instrument(7, kBassPolyphony, 48000);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, StreamErrorKind::Bank);
    EXPECT_EQ(missing.error().message, player::library::get_packed_bank(7).error().message);
    // Bank 0 loads, so the failure comes one stage later: the synthesizer refuses a polyphony of
    // 300. The error kind is what tells the two stages apart.
    auto refused = build_soundfont_instrument(0, 300, 48000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StreamErrorKind::Synth);
    EXPECT_TRUE(refused.error().message.starts_with("invalid input: ")) << refused.error().message;
}

TEST(PartInstrument, DrumKeysPickTheirKitChannel) {
    struct Case {
        std::uint8_t key;
        std::size_t channel;
    };
    // Keys 34 and 60 share channel 5 with key 49, so a key just below the kick pair 35 and 36 does
    // not fall into channel 0.
    for (const Case c : {Case{35, 0}, Case{36, 0}, Case{40, 1}, Case{44, 2}, Case{45, 3}, Case{53, 4}, Case{49, 5},
                         Case{60, 5}, Case{34, 5}}) {
        SCOPED_TRACE(static_cast<int>(c.key));
        EXPECT_EQ(kit_channel_for_key(c.key), c.channel);
    }
}

TEST(PartInstrument, GuitarLiftSoundsOnItsStringsLiftChannel) {
    EXPECT_EQ(synth_channel(PartRole::Guitar, 2), 2);
    EXPECT_EQ(lift_channel(2), 8);
    // The mapping is not proportional: 100 gives 47, but 20 gives 12 and not about 9.
    EXPECT_EQ(lift_velocity(100), 47);
    EXPECT_EQ(lift_velocity(20), 12);
    // The six lift channels step over 9, which is the percussion channel in General MIDI when
    // counted from zero. Lanes 0 to 2 therefore add 6 and lanes 3 to 5 add 7.
    const std::array<std::uint8_t, 6> lifts = {6, 7, 8, 10, 11, 12};
    for (std::uint8_t lane = 0; lane < 6; ++lane) EXPECT_EQ(lift_channel(lane), lifts[lane]);

    // The lift is one more voice after the note-off; without the flag, none.
    for (std::uint8_t lift : {0, 1}) {
        // A fresh instrument for each pass keeps voices left from the pass without a lift out of
        // the next count.
        PartInstrument guitar = instrument_for(PartRole::Guitar);
        parts::ScoreNote note;
        note.key = 52;
        note.lane = 2;
        note.velocity = 100;
        note.lift = lift;
        note.lift_variant = 3;
        instrument_note_event(guitar, note, true);
        auto& synth = std::get<synth::SoundFontSynth>(guitar.source);
        // Counted between note-on and note-off, so a rise can come only from a voice that the
        // note-off itself started.
        const std::size_t before = synth.active_voice_count();
        instrument_note_event(guitar, note, false);
        EXPECT_EQ(synth.active_voice_count() > before, lift == 1);
    }
}

TEST(PartInstrument, SoftClipBendsAboveTheKnee) {
    // 0.1 × 6.5 is 0.65, below the knee at 0.82, so the sample passes unchanged.
    EXPECT_FLOAT_EQ(soft_clip(0.1f * 6.5f), 0.65f);
    // 0.2 × 6.5 is 1.3, which is 0.48 above the knee. Divided by the remaining range of 0.16 that
    // gives tanh(3), so the result is about 0.979. The negative case mirrors it.
    EXPECT_NEAR(soft_clip(0.2f * 6.5f), 0.82 + 0.16 * std::tanh(3.0), 1e-6);
    EXPECT_NEAR(soft_clip(-0.2f * 6.5f), -(0.82 + 0.16 * std::tanh(3.0)), 1e-6);
    EXPECT_LE(soft_clip(1e30f), 0.98f);  // the curve's limit, reached only by float rounding
    EXPECT_LT(soft_clip(2.0f), 0.98f);
    // Non-finite input becomes silence, while a huge finite value such as 1e30 goes to the limit.
    EXPECT_EQ(soft_clip(NAN), 0.0f);
    EXPECT_EQ(soft_clip(INFINITY), 0.0f);
}

// The block form checks four frames at a time: every length, every place of a loud, negative,
// knee-exact or non-finite sample, and the group it falls in, must come out as the sample-by-sample
// curve would make it.
TEST(PartInstrument, BlockSoftClipMatchesTheCurveSampleBySample) {
    struct Case {
        const char* name;
        float value;
    };
    const Case cases[] = {{"loud", 0.2f}, {"loud negative", -0.3f}, {"at the knee", 0.82f / 6.5f},
                          {"NaN", NAN},   {"infinite", -INFINITY}, {"huge", 1e30f}};
    for (const Case& c : cases) {
        // Lengths 1 to 11 cover zero, one and two whole groups of four, each with the tails of up
        // to three samples that can follow.
        for (std::size_t n = 1; n <= 11; ++n) {
            for (std::size_t at = 0; at < n; ++at) {
                SCOPED_TRACE(::testing::Message() << c.name << " length " << n << " at " << at);
                // The right channel is two samples longer, so writing past the common length would
                // change its 0.5 filler.
                std::vector<float> left(n), right(n + 2, 0.5f);
                for (std::size_t i = 0; i < n; ++i) left[i] = 0.01f * static_cast<float>(i) - 0.05f;
                left[at] = c.value;
                // The special sample is mirrored between the channels. With n = 5 and at = 0 it
                // sits in the left channel's group of four but in the right channel's tail.
                right[n - 1 - at] = c.value;
                // The function works in place, so the inputs are copied first to compute the
                // expected values from.
                const std::vector<float> in_left = left, in_right = right;
                apply_level_and_soft_clip(left, right, 6.5f);
                for (std::size_t i = 0; i < n; ++i) {
                    // The comparison is exact, with no tolerance. It holds for the NaN case too,
                    // because the curve turns NaN into 0, which compares equal to itself.
                    ASSERT_EQ(left[i], soft_clip(in_left[i] * 6.5f)) << i;
                    ASSERT_EQ(right[i], soft_clip(in_right[i] * 6.5f)) << i;
                }
                EXPECT_EQ(right[n], 0.5f);  // beyond the shorter length: untouched
            }
        }
    }
}

TEST(PartInstrument, RenderWritesAndZeroesTheLongerTail) {
    PartInstrument bass = instrument_for(PartRole::Bass);
    // Both buffers start at 7 so that untouched samples show. Only 300 frames are common to both,
    // and the other 212 of the left channel must still be zeroed.
    std::vector<float> left(512, 7.0f), right(300, 7.0f);
    render_part_instrument(bass, left, right);
    EXPECT_TRUE(testing::all_zero(left));  // nothing sounds: written, not added
    EXPECT_TRUE(testing::all_zero(right));
}

TEST(PartInstrument, KitMixChangeRampsOnlyTheChangedChannelOver5ms) {
    PartInstrument drums = instrument_for(PartRole::Drums);
    auto& kit = std::get<KitSource>(drums.source);
    // 240 frames are 5 ms at 48 kHz.
    EXPECT_EQ(kit.ramp_len, 240u);
    session::KitMix mix;
    // -60 dB counts as silence: the ramp ends on a gain of exactly 0, as checked below, and not on
    // 0.001.
    mix.channels[1].db = -60;
    apply_kit_mix_ramps(drums, mix);
    EXPECT_EQ(kit.voices[1].remaining, 240u);
    for (std::size_t i : {0, 2, 3, 4, 5}) EXPECT_EQ(kit.voices[i].remaining, 0u);

    // One frame short of the ramp, so the gain must still be above zero. The single frame rendered
    // next has to land exactly on the target.
    std::vector<float> left(239), right(239);
    render_part_instrument(drums, left, right);
    EXPECT_EQ(kit.voices[1].remaining, 1u);
    EXPECT_GT(kit.voices[1].current.first, 0.0f);
    left.resize(1);
    right.resize(1);
    render_part_instrument(drums, left, right);
    EXPECT_EQ(kit.voices[1].current, (session::StereoGain{0.0f, 0.0f}));
    EXPECT_EQ(kit.voices[0].current, (session::StereoGain{1.0f, 1.0f}));

    apply_kit_mix_ramps(drums, mix);  // the same mix again starts nothing
    EXPECT_EQ(kit.voices[1].remaining, 0u);
}

TEST(PartInstrument, HardResetMidRampJumpsToTheTarget) {
    PartInstrument drums = instrument_for(PartRole::Drums);
    session::KitMix mix;
    mix.channels[2].db = -60;
    apply_kit_mix_ramps(drums, mix);
    // Nothing is rendered between the mix change and this reset, so the whole ramp is still
    // pending. The hard reset must drop it and put the current gain on the target at once.
    reset_part_instrument(drums, true);
    const auto& voice = std::get<KitSource>(drums.source).voices[2];
    EXPECT_EQ(voice.remaining, 0u);
    EXPECT_EQ(voice.current, voice.target);
    EXPECT_EQ(voice.current, (session::StereoGain{0.0f, 0.0f}));
}

TEST(PartInstrument, ProgramOnlyIgnoresNotes) {
    auto program = companion_programs::load_companion_program(companion_programs::CompanionProduct::Pelmora,
                                                              companion_programs::FactoryProgram{"Crystal Studio Clean"}, 48000);
    // Both the load result and the pointer inside it are checked before the pointer is moved into
    // the instrument.
    ASSERT_TRUE(program && *program);
    PartInstrument keys{ProgramOnlySource{}, *std::move(program), 48000, PartRole::Keys};
    EXPECT_EQ(part_level(keys), 1.0f);
    parts::ScoreNote note;
    note.key = 60;
    note.velocity = 100;
    instrument_note_event(keys, note, true);
    std::vector<float> left(1024), right(1024);
    render_part_instrument(keys, left, right);
    EXPECT_TRUE(testing::all_zero(left));
    EXPECT_TRUE(testing::all_zero(right));
}

// One velocity-100 note of every built-in bank, at its part's level, stays below the knee at
// its loudest, so the soft clip shapes only stacked notes.
TEST(PartInstrument, OneNoteOfEachBankStaysBelowTheKnee) {
    struct Case {
        PartRole role;
        std::uint8_t key;
        std::uint8_t lane;
    };
    // The drum cases repeat the key as the lane, while bass and guitar use a string number there.
    for (const Case c : {Case{PartRole::Bass, 28, 0}, Case{PartRole::Bass, 43, 1}, Case{PartRole::Guitar, 40, 0},
                         Case{PartRole::Guitar, 64, 5}, Case{PartRole::Drums, 36, 36}, Case{PartRole::Drums, 38, 38},
                         Case{PartRole::Drums, 49, 49}, Case{PartRole::Keys, 60, 0}}) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.role) << " key " << static_cast<int>(c.key));
        PartInstrument instrument = instrument_for(c.role);
        parts::ScoreNote note;
        note.key = c.key;
        note.lane = c.lane;
        note.velocity = 100;
        instrument_note_event(instrument, note, true);
        std::vector<float> left(48000), right(48000);
        render_part_instrument(instrument, left, right);
        float peak = 0.0f;
        for (std::size_t i = 0; i < left.size(); ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        // The lower bound keeps a silent instrument from passing the knee check below for the
        // wrong reason.
        EXPECT_GT(peak, 0.01f);
        EXPECT_LE(peak, kSoftClipKnee);
    }
}

}  // namespace
}  // namespace player::stream
