/*
 * Checks the rules that decide whether drum strokes can be played by two hands and two feet. Setup
 * bounds, song and strokes are checked first, and that step also flags the strokes a plan may
 * drop. A stroke then gets a hi-hat duty, the duty and a limb give a gesture made of timed
 * segments, and two gestures are compared for conflicts against a work budget. The expected ticks
 * in the limb tests come from milliseconds at 120 BPM, rounded up, so a changed default bound or
 * ceiling shifts them.
 */
#include "arranger/accompaniment/playability/drum_kit.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "arranger/accompaniment/playability/tempo_ceiling.hpp"
#include "support/internal_error.hpp"
#include "playability_fixtures.hpp"

namespace arranger {
namespace {

using sequencer::DrumPiece;
using testing_support::make_song;
using testing_support::stroke;

// At 120 BPM and 960 ticks per quarter one millisecond is 1.92 ticks.
constexpr float kCeiling = 120.0f;

// Reduces the check to one string, so a table row can hold either "ok" or the exact message.
std::string bounds_error(const DrumKitBounds& bounds, std::vector<DrumEvent> strokes = {},
                         const sequencer::Song& song = make_song(), float ceiling = kCeiling) {
    auto result = check_drum_kit_bounds(bounds, song, strokes, ceiling);
    return result ? std::string("ok") : result.error().message;
}

TEST(DrumKit, TempoCeilingMustCoverTheSongTempo) {
    const auto song = make_song(120.0f);
    struct Case {
        float ceiling;
        bool ok;
    };
    // The limits are inclusive at both ends: 120 equals the song tempo and 320 is the maximum. NaN
    // has its own row because every ordered comparison with it is false.
    for (auto c : std::vector<Case>{{120.0f, true}, {320.0f, true}, {320.01f, false},
                                    {119.99f, false}, {std::numeric_limits<float>::infinity(), false},
                                    {std::numeric_limits<float>::quiet_NaN(), false}}) {
        SCOPED_TRACE(c.ceiling);
        auto result = check_playability_tempo_ceiling(song, c.ceiling);
        ASSERT_EQ(result.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(result.error().kind, GenerationErrorKind::InvalidOptions);
            EXPECT_EQ(result.error().message,
                      "invalid generation options: playability tempo ceiling must cover the song "
                      "tempo and be at most 320 BPM");
        }
    }
}

TEST(DrumKit, DefaultBoundsHoldTheKitDistances) {
    const DrumKitBounds bounds = default_drum_kit_bounds();
    // Entry [i][j] is a travel time in milliseconds, equal to [j][i] and zero on the diagonal,
    // which is the shape the bounds check demands.
    const TravelMatrix expected = {{{0, 24, 12, 24, 48, 48, 48},
                                    {24, 0, 12, 24, 24, 48, 48},
                                    {12, 12, 0, 12, 36, 36, 36},
                                    {24, 24, 12, 0, 24, 24, 24},
                                    {48, 24, 36, 24, 0, 24, 48},
                                    {48, 48, 36, 24, 24, 0, 24},
                                    {48, 48, 36, 24, 48, 24, 0}}};
    EXPECT_EQ(bounds.travel_ms, expected);
    EXPECT_EQ(bounds.work_budget, 4'000'000u);
    EXPECT_EQ(bounds.hand_recovery_ms, 55);
    EXPECT_EQ(bounds.foot_recovery_ms, 70);
    EXPECT_EQ(bounds.foot_travel_ms, 35);
    EXPECT_EQ(bounds.optional_velocity_max, 64);
    EXPECT_EQ(bounds_error(bounds), "ok");
}

TEST(DrumKit, RefusesBoundsThenMatrixThenCountThenTimelineThenStrokes) {
    const std::string bounds_text = "invalid drummer setup: guard, travel, gesture or work bounds";
    const std::string matrix_text =
        "invalid drummer setup: symmetric travel matrix with zero diagonal required";
    // Each row starts from a fresh copy of the defaults, so a change can't leak into another row.
    auto with = [](auto change) {
        DrumKitBounds b = default_drum_kit_bounds();
        change(b);
        return b;
    };
    const DrumKitBounds defaults = default_drum_kit_bounds();
    std::vector<DrumEvent> too_many(4097, stroke(0, DrumPiece::Kick));
    auto bad_song = make_song();
    bad_song.ticks_per_quarter = 10;
    struct Case {
        const char* name;
        DrumKitBounds bounds;
        std::vector<DrumEvent> strokes;
        std::string expected;
    };
    // Rows that break two rules fix which one is reported: a zero choke time with a nonzero
    // diagonal gives the bounds message. Matrix rows that test a range change both mirrored
    // entries, since a single change would already fail as asymmetric. The song ends at tick 960 *
    // 4 * 64 = 245760 and a stroke here lasts 60 ticks, so a start at 245700 ends exactly there
    // and is accepted, while 245701 ends one tick past it.
    const std::vector<Case> cases = {
        {"hand recovery 54", with([](auto& b) { b.hand_recovery_ms = 54; }), {}, bounds_text},
        {"optional velocity 65", with([](auto& b) { b.optional_velocity_max = 65; }), {}, bounds_text},
        {"work budget 0", with([](auto& b) { b.work_budget = 0; }), {}, bounds_text},
        {"work budget above 64M", with([](auto& b) { b.work_budget = 64'000'001; }), {}, bounds_text},
        {"foot recovery 69", with([](auto& b) { b.foot_recovery_ms = 69; }), {}, bounds_text},
        {"hold 1001", with([](auto& b) { b.hihat_hold_ms = 1001; }), {}, bounds_text},
        {"bounds before matrix",
         with([](auto& b) { b.choke_ms = 0; b.travel_ms[0][0] = 1; }), {}, bounds_text},
        {"asymmetric", with([](auto& b) { b.travel_ms[1][2] = 13; }), {}, matrix_text},
        {"nonzero diagonal", with([](auto& b) { b.travel_ms[3][3] = 1; }), {}, matrix_text},
        {"off-diagonal zero",
         with([](auto& b) { b.travel_ms[4][5] = 0; b.travel_ms[5][4] = 0; }), {}, matrix_text},
        {"entry 501",
         with([](auto& b) { b.travel_ms[0][6] = 501; b.travel_ms[6][0] = 501; }), {}, matrix_text},
        {"matrix before count", with([](auto& b) { b.travel_ms[3][3] = 1; }), too_many, matrix_text},
        {"4097 strokes", defaults, too_many, "drum kit event count exceeds 4096"},
        {"velocity 0", defaults, {stroke(0, DrumPiece::Snare, 0)},
         "invalid drum timeline: event 0 must be nonempty and in bounds; zero velocity is only "
         "valid for a choke control"},
        {"velocity 128", defaults, {stroke(0, DrumPiece::Kick), stroke(0, DrumPiece::Snare, 128)},
         "invalid drum timeline: event 1 must be nonempty and in bounds; zero velocity is only "
         "valid for a choke control"},
        {"choke at velocity 0", defaults, {stroke(0, DrumPiece::Crash, 0, kChokeArticulation)}, "ok"},
        {"past the song", defaults, {stroke(960 * 4 * 64 - 59, DrumPiece::Kick)},
         "invalid drum timeline: event 0 must be nonempty and in bounds; zero velocity is only "
         "valid for a choke control"},
        {"ending at the song's end", defaults, {stroke(960 * 4 * 64 - 60, DrumPiece::Kick)}, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bounds_error(c.bounds, c.strokes), c.expected);
    }
    // Song and ceiling errors come back wrapped in the timeline error, with the inner message kept
    // whole.
    EXPECT_EQ(bounds_error(defaults, {}, make_song(), 119.0f),
              "invalid drum timeline: invalid generation options: playability tempo ceiling must "
              "cover the song tempo and be at most 320 BPM");
    EXPECT_EQ(bounds_error(defaults, {}, bad_song),
              "invalid drum timeline: invalid song model: ticks per quarter 10 must be in 24..=9600");
    auto empty = check_drum_kit_bounds(defaults, make_song(), {}, kCeiling);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(DrumKit, OnlySoftOffBarGhostOrFillStrokesAreOptional) {
    auto make = [](std::uint64_t tick, std::uint8_t velocity, std::uint8_t articulation, bool fill,
                   bool accent) {
        auto s = stroke(tick, DrumPiece::Snare, velocity, articulation);
        s.fill = fill;
        s.accent = accent;
        return s;
    };
    struct Case {
        const char* name;
        DrumEvent stroke;
        bool optional;
    };
    // A stroke is optional when it's a ghost or a fill, has a velocity of at most 64, isn't
    // accented, isn't a choke and doesn't start on a bar line. Each refused row breaks one of
    // these: velocity 65 is one too loud, and tick 3840 = 4 * 960 starts the second bar.
    const std::vector<Case> cases = {
        {"soft ghost off the bar line", make(240, 64, 1, false, false), true},
        {"soft fill stroke", make(240, 40, 0, true, false), true},
        {"plain soft stroke", make(240, 40, 0, false, false), false},
        {"ghost louder than 64", make(240, 65, 1, false, false), false},
        {"ghost on the bar line", make(3840, 30, 1, false, false), false},
        {"ghost from an instruction", make(240, 30, 1, false, true), false},
        {"soft choke fill", make(240, 0, 6, true, false), false},
    };
    std::vector<DrumEvent> strokes;
    for (const auto& c : cases) strokes.push_back(c.stroke);
    // The helper builds snares only, so the choke is moved to a crash here. Index 6 is the last
    // row of the table and must be adjusted if rows are inserted before it.
    strokes[6].piece = DrumPiece::Crash;
    auto flags = check_drum_kit_bounds(default_drum_kit_bounds(), make_song(), strokes, kCeiling);
    ASSERT_TRUE(flags) << flags.error().message;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ((*flags)[i], cases[i].optional);
    }
}

class DrumKitContextTest : public ::testing::Test {
protected:
    DrumKitBounds bounds = default_drum_kit_bounds();
    sequencer::Song song = make_song();

    // Runs the two steps in their required order, duty first and then the gesture built from it.
    // The context is made anew on each call, so a test can change the bounds beforehand and see
    // the effect.
    LimbGesture gesture(const DrumEvent& s, Limb limb) {
        const DrumKitContext context(bounds, song, kCeiling);
        auto duty = hihat_duty_for_stroke(context, s, 0);
        EXPECT_TRUE(duty) << duty.error().message;
        auto g = limb_gesture(context, s, LimbAssignment{*duty, 0, limb});
        EXPECT_TRUE(g);
        return *g;
    }
    bool compatible(const DrumEvent& a, Limb la, const DrumEvent& b, Limb lb) {
        const DrumKitContext context(bounds, song, kCeiling);
        // Running out of budget is an error rather than a false result, so a false answer means a
        // real conflict.
        WorkCounter work{0, 1000};
        auto ok = gestures_compatible(context, gesture(a, la), gesture(b, lb), work);
        EXPECT_TRUE(ok);
        return *ok;
    }
};

TEST_F(DrumKitContextTest, OneHandNeedsRecoveryPlusTravelBetweenOnsets) {
    // ticks(55 + 48) = 198 from snare to crash; ticks(55) = 106 from snare to snare.
    const auto snare = stroke(1000, DrumPiece::Snare);
    struct Case {
        DrumPiece next;
        std::uint64_t at;
        bool ok;
    };
    // The gap must reach the rounded-up time: 103 ms * 1.92 = 197.76 gives 198, so a crash at 1197
    // is one tick early and 1198 fits.
    for (auto c : std::vector<Case>{{DrumPiece::Crash, 1197, false}, {DrumPiece::Crash, 1198, true},
                                    {DrumPiece::Snare, 1105, false}, {DrumPiece::Snare, 1106, true},
                                    {DrumPiece::Snare, 1000, false}}) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(compatible(stroke(c.at, c.next), Limb::RightHand, snare, Limb::RightHand), c.ok);
        EXPECT_EQ(compatible(snare, Limb::RightHand, stroke(c.at, c.next), Limb::RightHand), c.ok);
    }
    // Recovery and travel bind one hand, so the other may strike on the same tick.
    EXPECT_TRUE(compatible(snare, Limb::LeftHand, stroke(1000, DrumPiece::Crash), Limb::RightHand));
}

TEST_F(DrumKitContextTest, HiHatPedalStatesConflictOnlyWhenTheyDiffer) {
    // Closed hi-hat at 1000 sounding 60 ticks (longer than the 39-tick hold): pedal closed over
    // [1000, 1060). An open hi-hat at t needs the pedal open over [t - 39, t + 60).
    const auto closed = stroke(1000, DrumPiece::ClosedHiHat);
    // At 940 the open stroke ends at 1000, just as the closed state begins; at 941 they share tick
    // 1000. At 1098 the pedal would have to open from 1059, inside the closed span, while at 1099
    // it opens from 1060, when that span has ended.
    for (auto [t, ok] : std::vector<std::pair<std::uint64_t, bool>>{
             {940, true}, {941, false}, {1000, false}, {1098, false}, {1099, true}}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(compatible(closed, Limb::RightHand, stroke(t, DrumPiece::OpenHiHat), Limb::LeftHand),
                  ok);
    }
    // Two closed strokes share the closed pedal and the holding left foot.
    EXPECT_TRUE(compatible(closed, Limb::RightHand, closed, Limb::LeftHand));
    const auto g = gesture(closed, Limb::RightHand);
    // The left foot is busy from 961, 39 ticks before the stroke, until the sound ends, while the
    // pedal state itself counts as closed only from 1000.
    EXPECT_EQ(g.slots[1], (GestureSegment{0, 961, 1060, 2, false, kSegmentClosed}));
    EXPECT_EQ(g.slots[2], (GestureSegment{0, 1000, 1060, kPedalStateLimb, false, kSegmentClosed}));
    EXPECT_EQ(g.slots[3].kind, kSegmentEmpty);
    // The pedal hi-hat is played by the left foot until its hold ends.
    const auto pedal = gesture(stroke(1000, DrumPiece::PedalHiHat), Limb::LeftFoot);
    // Here the foot makes the stroke itself, so it fills the first segment, and the pedal must be
    // open during the 39 ticks before it.
    EXPECT_EQ(pedal.slots[0], (GestureSegment{0, 1000, 1060, 2, true, kSegmentClosed}));
    EXPECT_EQ(pedal.slots[1], (GestureSegment{0, 961, 1000, kPedalStateLimb, false, kSegmentOpen}));
}

TEST_F(DrumKitContextTest, LeftFootMovesFromTheHeldPedalToTheKick) {
    bounds.kick_with_left_foot = true;
    // The hold ends with the stroke at 1060; ticks(35) = 68 later the left foot may kick.
    const auto closed = stroke(1000, DrumPiece::ClosedHiHat);
    EXPECT_FALSE(compatible(stroke(1127, DrumPiece::Kick), Limb::LeftFoot, closed, Limb::RightHand));
    EXPECT_TRUE(compatible(stroke(1128, DrumPiece::Kick), Limb::LeftFoot, closed, Limb::RightHand));
    const DrumKitBounds defaults = default_drum_kit_bounds();
    // The left foot is offered for a kick only when the setup allows it, and then as the second
    // entry.
    EXPECT_EQ(allowed_limbs(defaults, DrumPiece::Kick).size(), 1u);
    EXPECT_EQ(allowed_limbs(bounds, DrumPiece::Kick)[1], Limb::LeftFoot);
}

TEST_F(DrumKitContextTest, ChokesAndFixedHiHats) {
    const DrumKitContext context(bounds, song, kCeiling);
    auto snare_choke = hihat_duty_for_stroke(context, stroke(0, DrumPiece::Snare, 0, 6), 3);
    ASSERT_FALSE(snare_choke);
    EXPECT_EQ(snare_choke.error().message, "event 3 uses an unsupported physical choke gesture");
    // A choke holds the hand for max(length, ticks(50) = 96).
    auto crash = stroke(1000, DrumPiece::Crash, 0, 6);
    // With its default length of 60 the choke is shorter than the 96-tick minimum, so it ends at
    // 1096; a length of 300 is longer and gives 1300.
    EXPECT_EQ(gesture(crash, Limb::RightHand).slots[0].end_tick, 1096u);
    crash.length = 300;
    EXPECT_EQ(gesture(crash, Limb::RightHand).slots[0].end_tick, 1300u);

    // From here the gesture helper uses a fixed hi-hat too, because it reads the same bounds.
    bounds.fixed_hihat = true;
    const DrumKitContext fixed(bounds, song, kCeiling);
    auto closed = hihat_duty_for_stroke(fixed, stroke(1000, DrumPiece::ClosedHiHat), 0);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->tag, HiHatDutyTag::FixedClosed);
    // A fixed closed hi-hat needs no foot on the pedal, so the segment after the hand stays empty.
    EXPECT_EQ(gesture(stroke(1000, DrumPiece::ClosedHiHat), Limb::RightHand).slots[1].kind,
              kSegmentEmpty);
    for (auto piece : {DrumPiece::OpenHiHat, DrumPiece::PedalHiHat}) {
        auto duty = hihat_duty_for_stroke(fixed, stroke(1000, piece), 7);
        ASSERT_FALSE(duty);
        EXPECT_EQ(duty.error().message,
                  "event 7 needs hi-hat hardware/state not declared by this setup");
    }
}

TEST_F(DrumKitContextTest, AdmitsAnAssignmentOnlyWhenItFitsEveryAcceptedOne) {
    const DrumKitContext context(bounds, song, kCeiling);
    const std::vector<DrumEvent> strokes = {stroke(0, DrumPiece::Snare), stroke(50, DrumPiece::Snare),
                                            stroke(0, DrumPiece::Kick)};
    const std::vector<LimbAssignment> accepted = {{{}, 0, Limb::LeftHand}, {{}, 2, Limb::RightFoot}};
    WorkCounter work{0, 100};
    // Stroke 1 comes 50 ticks after stroke 0, less than the 106 ticks one hand needs on the same
    // drum, so the right hand fits and the left, which plays stroke 0, doesn't.
    EXPECT_EQ(admit_limb_assignment(context, strokes, accepted, {{}, 1, Limb::RightHand}, work), true);
    EXPECT_EQ(admit_limb_assignment(context, strokes, accepted, {{}, 1, Limb::LeftHand}, work), false);
    // An assignment of a stroke the part does not have, or of a limb that cannot play the piece,
    // is a caller's broken invariant.
    EXPECT_THROW((void)admit_limb_assignment(context, strokes, accepted, {{}, 3, Limb::LeftHand}, work),
                 support::InternalError);
    // The index is valid here, but a hand isn't among the limbs that can play a kick.
    EXPECT_THROW((void)admit_limb_assignment(context, strokes, accepted, {{}, 2, Limb::LeftHand}, work),
                 support::InternalError);
}

TEST_F(DrumKitContextTest, EveryComparedSegmentPairCountsAgainstTheBudget) {
    const DrumKitContext context(bounds, song, kCeiling);
    const auto hihat = gesture(stroke(0, DrumPiece::ClosedHiHat), Limb::RightHand);  // 3 segments
    struct Case {
        const char* name;
        std::uint64_t pedal_at;  // a pedal hi-hat (3 segments) by the left foot
    };
    // Near: every pair is compared one by one; far: the gestures cannot touch at all.
    for (auto c : {Case{"near", 200}, Case{"far", 5000}}) {
        SCOPED_TRACE(c.name);
        const auto pedal = gesture(stroke(c.pedal_at, DrumPiece::PedalHiHat), Limb::LeftFoot);
        // Three segments against three make nine comparisons, so a budget of 9 is just enough and
        // 8 is one short. The far pair is charged the same nine as the near one, so distance
        // doesn't lower the count.
        WorkCounter work{0, 9};
        ASSERT_TRUE(gestures_compatible(context, hihat, pedal, work).value());
        EXPECT_EQ(work.used, 9u);
        WorkCounter tight{0, 8};
        auto over = gestures_compatible(context, pedal, hihat, tight);
        ASSERT_FALSE(over);
        EXPECT_EQ(over.error().message, "drum search/verification exceeded its explicit work budget");
    }
    // A conflict found at the first pair stops the count there.
    WorkCounter work{0, 100};
    const auto snare = gesture(stroke(0, DrumPiece::Snare), Limb::RightHand);
    // Both gestures put the right hand at tick 0, so the first comparison settles it.
    EXPECT_FALSE(gestures_compatible(context, hihat, snare, work).value());
    EXPECT_EQ(work.used, 1u);
}

}  // namespace
}  // namespace arranger
