// The physical witness pass: omitted and yielding optional strokes, the chord-change deadline,
// silences, string choice by direction and mode, the cyclic close and the note bound.
#include <gtest/gtest.h>

#include "support/internal_error.hpp"
#include "witness_fixtures.hpp"

namespace arranger {
namespace {

using namespace testing_fixtures;
using style::BuiltinStyle;
using Strings = std::vector<std::vector<std::uint8_t>>;
using Lists = std::vector<std::vector<CatalogStroke>>;

constexpr char kOmitted[] =
    "authored role omitted by actual pick recovery, string gate or chord-change preparation";
constexpr char kYieldToEntry[] =
    "non-harmonic role yields to the next complete harmonic entry and physical recovery";

std::vector<std::uint64_t> ticks_of(const PhysicalPass& pass) {
    std::vector<std::uint64_t> ticks;
    for (const auto& g : pass.gestures) ticks.push_back(g.stroke.tick);
    return ticks;
}

TEST(PhysicalWitness, HandTimingIsConvertedAtThePlanningCeiling) {
    const auto hand = hand_ticks(quarter_ms_setup(), 960);
    EXPECT_EQ(hand, (HandTicks{32, 240, 40, 240, 16}));
    // Double time halves the ALT ceiling; without a style maximum it is 320 / 2 = 160 BPM.
    auto setup = quarter_ms_setup();
    setup.manifest.tempo.maximum_bpm = std::numeric_limits<float>::quiet_NaN();
    setup.metric_interpretation = 2;  // 1 ms is 2.56 ticks
    EXPECT_EQ(hand_ticks(setup, 960), (HandTicks{21, 154, 26, 154, 11}));
}

TEST(PhysicalWitness, OptionalStrokeThePickCannotReachIsOmitted) {
    // After a six-string down-stroke the pick needs 160 + 240 + 5 x 16 = 480 ticks.
    struct Case {
        std::uint64_t second;
        bool kept;
    };
    for (const Case c : {Case{240, false}, Case{479, false}, Case{480, true}}) {
        SCOPED_TRACE(c.second);
        const auto source = witness_source(quarter_ms_setup(), {e_major("E", 0, 3840)}, 3840);
        const Lists lists{{entry_at(0), stroke_at({.tick = c.second})}};
        const auto pass = plan_physical_gestures(source, lists);
        ASSERT_TRUE(pass.has_value()) << pass.error().message;
        EXPECT_EQ(pass->gestures.size(), c.kept ? 2u : 1u);
        if (c.kept) {
            EXPECT_TRUE(pass->role_yields.empty());
        } else {
            EXPECT_EQ(pass->role_yields, (std::vector<RoleYield>{{"E", kOmitted, c.second}}));
        }
    }
}

TEST(PhysicalWitness, ChordEntryTakesTheRoomOfAnEarlierOptionalStroke) {
    // The optional upper pair at 1600 fits its own chord, but its pick is back only at
    // 1600 + 32 + 240 + 4 x 16 = 1936, after the next entry at 1920.
    const auto source = witness_source(quarter_ms_setup(), {e_major("E", 0, 1920), e_major("E2", 1920, 3840)}, 3840);
    const Lists lists{{entry_at(0), stroke_at({.tick = 1600, .kind = 1, .direction = 1})}, {entry_at(1920)}};
    const auto pass = plan_physical_gestures(source, lists);
    ASSERT_TRUE(pass.has_value()) << pass.error().message;
    EXPECT_EQ(ticks_of(*pass), (std::vector<std::uint64_t>{0, 1920}));
    EXPECT_EQ(pass->role_yields, (std::vector<RoleYield>{{"E", kYieldToEntry, 1600}}));
    // The entry's string state is the one before the removed stroke.
    EXPECT_EQ(pass->gestures[1].saved_state[5], std::optional<std::uint64_t>(160));

    // A required stroke never gives way: the entry fails at its tick.
    Lists required = lists;
    required[0][1].required = 1;
    const auto refused = plan_physical_gestures(source, required);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "guitar physical witness at tick 1920: complete harmonic entry cannot fit the declared "
              "sweep, minimum hold, same-string recovery or real hand-change boundary");
}

TEST(PhysicalWitness, GripChangePreparationBoundsTheGesturesBeforeIt) {
    // E -> A costs 4 changes and a shift of one fret: 20 + 32 + 10 = 62 ms = 248 ticks, so the
    // E gestures must release by 1920 - 248 = 1672; a down-stroke at 1440 holds its top string
    // until 1440 + 160 + 240 = 1840.
    const Lists lists{{entry_at(0), stroke_at({.tick = 1440})}, {entry_at(1920)}};
    const auto same = witness_source(quarter_ms_setup(), {e_major("E", 0, 1920), e_major("E2", 1920, 3840)}, 3840);
    const auto change = witness_source(quarter_ms_setup(), {e_major("E", 0, 1920), a_major("A", 1920, 3840)}, 3840);
    const auto kept = plan_physical_gestures(same, lists);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(ticks_of(*kept), (std::vector<std::uint64_t>{0, 1440, 1920}));
    EXPECT_EQ(kept->gestures[0].deadline, 1920u);
    const auto prepared = plan_physical_gestures(change, lists);
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(ticks_of(*prepared), (std::vector<std::uint64_t>{0, 1920}));
    EXPECT_EQ(prepared->gestures[0].deadline, 1672u);
    EXPECT_EQ(prepared->role_yields, (std::vector<RoleYield>{{"E", kOmitted, 1440}}));
}

TEST(PhysicalWitness, EntryWithoutRoomForItsGateBeforeTheNextChordFails) {
    const auto source = witness_source(
        quarter_ms_setup(), {e_major("E", 0, 1920), e_major("E2", 1920, 2000), e_major("E3", 2000, 3840)}, 3840);
    const Lists lists{{entry_at(0)}, {entry_at(1920)}, {entry_at(2000)}};
    const auto pass = plan_physical_gestures(source, lists);
    ASSERT_FALSE(pass.has_value());
    EXPECT_EQ(pass.error().kind, GuitarPlanErrorKind::WitnessAtTick);
    EXPECT_EQ(pass.error().tick, 1920u);
}

TEST(PhysicalWitness, AVoicingWithoutAttacksNeedsASilenceOverIt) {
    auto source = witness_source(quarter_ms_setup(), {e_major("E", 0, 1920), e_major("E2", 1920, 3840)}, 3840);
    const Lists lists{{entry_at(0)}, {}};
    source.rest_ranges = {{1920, 3840, kRestSilence}};
    const auto silent = plan_physical_gestures(source, lists);
    ASSERT_TRUE(silent.has_value()) << silent.error().message;
    EXPECT_EQ(silent->gestures.size(), 1u);

    for (const RestControlRange rest : {RestControlRange{1920, 3839, kRestSilence},
                                        RestControlRange{1920, 3840, kRestNoChord}}) {
        source.rest_ranges = {rest};
        const auto refused = plan_physical_gestures(source, lists);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message,
                  "guitar physical witness at tick 1920: no concrete harmonic attack remains after "
                  "instruction and hand admission");
    }
}

TEST(PhysicalWitness, SilencesBoundDeadlinesAndRefuseAttacksInside) {
    auto source = witness_source(quarter_ms_setup(), {e_major("E", 0, 3840)}, 3840);
    source.instructions = {comping(1920, 2880, sequencer::Silence{})};
    source.rest_ranges = {{1920, 2880, kRestSilence}, {1000, 1100, kRestPreparation}};
    // 480: released by the silence at 1920. 1600: its top string would ring to 2000. 2400: inside.
    const Lists lists{{entry_at(0), stroke_at({.tick = 480}), stroke_at({.tick = 1600}),
                       stroke_at({.tick = 2400}), stroke_at({.tick = 2880})}};
    const auto pass = plan_physical_gestures(source, lists);
    ASSERT_TRUE(pass.has_value()) << pass.error().message;
    EXPECT_EQ(ticks_of(*pass), (std::vector<std::uint64_t>{0, 480, 2880}));
    // Preparation rests are not silences: the deadline before 1920 is the silence's start.
    EXPECT_EQ(pass->gestures[1].deadline, 1920u);
    EXPECT_EQ(pass->gestures[2].deadline, 3840u);
    EXPECT_EQ(pass->role_yields.size(), 2u);
}

TEST(PhysicalWitness, StringsFollowDirectionKindAndPowerChords) {
    struct Case {
        const char* name;
        BuiltinStyle style;
        std::uint8_t mode;
        GuitarVoicing voicing;
        std::uint8_t kind;
        Strings expected;
    };
    const auto two = voicing_of("dyad", 0, 3840, {kMute, kMute, kMute, kMute, fretted(5), kOpen});
    const Case cases[] = {
        {"full strum", BuiltinStyle::ModernPop, kNoPlayingMode, e_major("E", 0, 3840), 0,
         {{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}}},
        {"upper pair of two strings", BuiltinStyle::ModernPop, kNoPlayingMode, two, 1, {{5}, {5}}},
        {"metal dyads in mode 6", BuiltinStyle::HeavyMetal, 6, e_major("E", 0, 3840), 0,
         {{0, 1}, {5, 4}}},
        {"no dyads outside metal", BuiltinStyle::ModernPop, 6, e_major("E", 0, 3840), 0,
         {{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = witness_source(quarter_ms_setup(c.style, c.mode), {c.voicing}, 3840);
        const Lists lists{{stroke_at({.tick = 0, .kind = c.kind, .accent = 1, .required = 1}),
                           stroke_at({.tick = 1920, .kind = c.kind, .direction = 1})}};
        const auto pass = plan_physical_gestures(source, lists);
        ASSERT_TRUE(pass.has_value()) << pass.error().message;
        EXPECT_EQ(struck(*pass), c.expected);
    }
}

TEST(PhysicalWitness, SingleStringModeWalksAwayFromTheStringJustPlayed) {
    const auto source = witness_source(quarter_ms_setup(BuiltinStyle::ModernPop, 7), {e_major("E", 0, 7680)}, 7680);
    const Lists lists{{
        stroke_at({.tick = 0, .kind = 3, .accent = 1, .required = 1}),
        stroke_at({.tick = 960, .kind = 3}),                   // repeats string 0: walks up
        stroke_at({.tick = 1920, .kind = 3}),                  // string 1 was last: stays on 0
        stroke_at({.tick = 2880, .kind = 3, .accent = 1}),     // accented on the lowest: stays
        stroke_at({.tick = 3360, .kind = 3, .direction = 1, .position = 5}),
        stroke_at({.tick = 3840, .kind = 3, .direction = 1, .position = 5}),  // up: walks down
    }};
    const auto pass = plan_physical_gestures(source, lists);
    ASSERT_TRUE(pass.has_value()) << pass.error().message;
    EXPECT_EQ(struck(*pass), (Strings{{0}, {1}, {0}, {0}, {5}, {4}}));
    // Unaccented strokes lean late by a fifth of their spare room, at most 4 ms down (16 ticks)
    // or 7 ms up (28 ticks); accented ones and entries stay.
    EXPECT_EQ(ticks_of(*pass), (std::vector<std::uint64_t>{0, 976, 1936, 2880, 3388, 3868}));
}

TEST(PhysicalWitness, CyclicCloseYieldsTheOptionalLastStrokeOrFails) {
    // The upper pair at 3520 keeps the pick until 3856, past the first entry one length later.
    const auto lists = [](std::uint8_t required) {
        return Lists{{entry_at(0), stroke_at({.tick = 3520, .kind = 1, .direction = 1, .required = required})}};
    };
    auto setup = quarter_ms_setup();
    setup.input.looped = 1;
    const auto source = witness_source(setup, {e_major("E", 0, 3840)}, 3840);
    const auto pass = plan_physical_gestures(source, lists(0));
    ASSERT_TRUE(pass.has_value()) << pass.error().message;
    EXPECT_EQ(ticks_of(*pass), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(pass->role_yields,
              (std::vector<RoleYield>{{"E", "optional final role yields to real cyclic pick recovery", 3520}}));

    const auto refused = plan_physical_gestures(source, lists(1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "guitar physical witness at tick 0: captured cyclic harmonic entries exceed physical recovery");

    // Only bit 0 loops: a looped byte of 2 plans a plain source.
    setup.input.looped = 2;
    const auto plain = plan_physical_gestures(witness_source(setup, {e_major("E", 0, 3840)}, 3840), lists(1));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->gestures.size(), 2u);
}

TEST(PhysicalWitness, MoreThan65536NotesAreRefused) {
    // 10922 six-string strokes and two upper pairs make 65536 notes; a third pair is one too many.
    const auto plan = [](std::size_t pairs) {
        std::vector<CatalogStroke> list{entry_at(0)};
        std::uint64_t tick = 0;
        for (std::size_t i = 1; i < 10922; ++i) list.push_back(stroke_at({.tick = tick += 480}));
        for (std::size_t i = 0; i < pairs; ++i) {
            list.push_back(stroke_at({.tick = tick += 480, .kind = 1, .direction = 1}));
        }
        const std::uint64_t end = tick + 3840;
        const auto source = witness_source(quarter_ms_setup(), {e_major("E", 0, end)}, end);
        return plan_physical_gestures(source, Lists{list});
    };
    const auto full = plan(2);
    ASSERT_TRUE(full.has_value()) << full.error().message;
    EXPECT_EQ(full->gestures.size(), 10924u);
    const auto over = plan(3);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, "guitar bounded preparation: guitar note count");
}

TEST(PhysicalWitness, BrokenInvariantsThrow) {
    auto source = witness_source(quarter_ms_setup(), {e_major("E", 0, 3840)}, 3840);
    EXPECT_THROW((void)plan_physical_gestures(source, Lists{}), support::InternalError);
    auto silent = source;
    silent.voicings[0] = voicing_of("x", 0, 3840, {kMute, kMute, kMute, kMute, kMute, kMute});
    EXPECT_THROW((void)plan_physical_gestures(silent, Lists{{entry_at(0)}}), support::InternalError);
    source.setups.clear();
    EXPECT_THROW((void)plan_physical_gestures(source, Lists{{entry_at(0)}}), support::InternalError);
}

}  // namespace
}  // namespace arranger
