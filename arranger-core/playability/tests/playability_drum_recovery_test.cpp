/*
 * Tests two functions that work as a pair: one gives each drum stroke a limb so that no limb
 * strikes again before it has recovered, the other checks such an assignment. Recovery is given in
 * milliseconds and becomes ticks at a tempo ceiling, and a witness holds one limb per stroke in
 * input order. The tests fix first which inputs are refused and with what text, then how limbs are
 * chosen, then which rules the checker enforces. Witnesses from the builder are fed to the
 * checker, so both must agree on order and rounding.
 */
#include "arranger/accompaniment/playability/drum_recovery.hpp"

#include <gtest/gtest.h>

#include "playability_fixtures.hpp"

namespace arranger {
namespace {

using sequencer::DrumPiece;
using testing_support::make_song;
using testing_support::stroke;

constexpr float kCeiling = 120.0f;  // 55 ms = 106 ticks and 70 ms = 135 ticks at 960 per quarter

// Folds success into the text "ok", so that a table row can state either outcome as one string.
std::string build_error(const std::vector<DrumEvent>& strokes, std::uint16_t hand = 55,
                        std::uint16_t foot = 70, const sequencer::Song& song = make_song(),
                        float ceiling = kCeiling) {
    auto w = build_drum_recovery_witness(hand, foot, song, strokes, ceiling);
    return w ? std::string("ok") : w.error().message;
}

TEST(DrumRecovery, RefusesBadInputWithItsText) {
    const std::string bounded = "invalid generation options: invalid bounded drum recovery input";
    const std::string outside =
        "invalid generation options: drum recovery event is outside the actual clock";
    const std::uint64_t end = make_song().length_ticks;
    auto at = [](std::uint64_t tick, std::uint64_t length) {
        auto s = stroke(tick, DrumPiece::Snare);
        s.length = length;
        return std::vector{s};
    };
    auto bad_song = make_song();
    bad_song.tempo_bpm = 10.0f;
    struct Case {
        const char* name;
        std::vector<DrumEvent> strokes;
        std::uint16_t hand, foot;
        float ceiling;
        std::string expected;
    };
    // Rows sit one step past a limit or exactly on it. The song is 245760 ticks long, so 10 ticks
    // before its end a length of 10 passes and 11 is refused. Tick 10 plus UINT64_MAX wraps round
    // to 9, which would look in bounds, so the end cannot be tested by plain addition. The row
    // with hand 0 and ceiling 119 breaks two rules and shows that the ceiling is reported first.
    const std::vector<Case> cases = {
        {"hand 0 ms", {}, 0, 70, kCeiling, bounded},
        {"hand 1001 ms", {}, 1001, 70, kCeiling, bounded},
        {"foot 0 ms", {}, 55, 0, kCeiling, bounded},
        {"foot 1001 ms", {}, 55, 1001, kCeiling, bounded},
        {"262145 strokes", std::vector<DrumEvent>(262145, stroke(0, DrumPiece::Kick)), 55, 70,
         kCeiling, bounded},
        {"ceiling before bounds", {}, 0, 70, 119.0f,
         "invalid generation options: playability tempo ceiling must cover the song tempo and be "
         "at most 320 BPM"},
        {"empty stroke", at(0, 0), 55, 70, kCeiling, outside},
        {"starting at the song's end", at(end, 1), 55, 70, kCeiling, outside},
        {"running past the end", at(end - 10, 11), 55, 70, kCeiling, outside},
        {"length overflows", at(10, UINT64_MAX), 55, 70, kCeiling, outside},
        {"ending at the song's end", at(end - 10, 10), 55, 70, kCeiling, "ok"},
        {"one recovery of 1 ms", {}, 1, 1000, kCeiling, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_error(c.strokes, c.hand, c.foot, make_song(), c.ceiling), c.expected);
    }
    // A song failure passes through unchanged.
    auto song_error = build_drum_recovery_witness(55, 70, bad_song, {}, kCeiling);
    ASSERT_FALSE(song_error);
    EXPECT_EQ(song_error.error().kind, GenerationErrorKind::InvalidSongModel);
    EXPECT_EQ(song_error.error().message,
              "invalid song model: tempo 10 must be finite and in 20..=320 BPM");
}

TEST(DrumRecovery, EmptyPartHasAnEmptyWitness) {
    auto w = build_drum_recovery_witness(55, 70, make_song(), {}, kCeiling);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->empty());
    // The checker must accept an empty witness for an empty part rather than treat it as missing
    // coverage.
    EXPECT_TRUE(check_drum_recovery_witness(55, 70, make_song(), {}, kCeiling, {}));
}

TEST(DrumRecovery, AssignsLimbsGreedilyInTimeOrder) {
    struct Case {
        const char* name;
        std::vector<DrumEvent> strokes;
        std::vector<Limb> witness;
    };
    // Limbs are handed out by tick, then piece, with left tried before right, while the witness
    // keeps input order. In the row on foot recovery, the kick at 0 takes the left foot, the one
    // at 134 finds it one tick short of 135 and takes the right, and the one at 135 gets the left
    // foot again. The kick listed first is thus placed last.
    const std::vector<Case> cases = {
        {"kick and pedal hi-hat on one tick use both feet",
         {stroke(0, DrumPiece::PedalHiHat), stroke(0, DrumPiece::Kick)},
         {Limb::RightFoot, Limb::LeftFoot}},
        {"a hand recovered after exactly 106 ticks is reused",
         {stroke(0, DrumPiece::Snare), stroke(106, DrumPiece::Ride)},
         {Limb::LeftHand, Limb::LeftHand}},
        {"one tick earlier the other hand plays",
         {stroke(0, DrumPiece::Snare), stroke(105, DrumPiece::Ride)},
         {Limb::LeftHand, Limb::RightHand}},
        {"the feet recover after 135 ticks",
         {stroke(135, DrumPiece::Kick), stroke(0, DrumPiece::Kick), stroke(134, DrumPiece::Kick)},
         {Limb::LeftFoot, Limb::LeftFoot, Limb::RightFoot}},
        {"hands and feet are separate families",
         {stroke(0, DrumPiece::Snare), stroke(0, DrumPiece::Kick), stroke(0, DrumPiece::Crash)},
         {Limb::LeftHand, Limb::LeftFoot, Limb::RightHand}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = build_drum_recovery_witness(55, 70, make_song(), c.strokes, kCeiling);
        ASSERT_TRUE(w) << w.error().message;
        EXPECT_EQ(*w, c.witness);
        EXPECT_TRUE(check_drum_recovery_witness(55, 70, make_song(), c.strokes, kCeiling, *w));
    }
}

TEST(DrumRecovery, ThreeStrokesOfOneFamilyOnATickNeedMoreThanTwoLimbs) {
    // Strokes on one tick are 0 ticks apart, so each needs a limb of its own and the third has
    // none left.
    const std::vector<DrumEvent> hands = {stroke(960, DrumPiece::Snare), stroke(960, DrumPiece::Snare),
                                          stroke(960, DrumPiece::Snare)};
    EXPECT_EQ(build_error(hands),
              "invalid generation options: drum recovery needs more than two hands at tick 960 (event 2)");
    // The third in recovery order (tick, piece, index) is named, not the last in the input.
    const std::vector<DrumEvent> feet = {stroke(480, DrumPiece::PedalHiHat), stroke(480, DrumPiece::Kick),
                                         stroke(480, DrumPiece::Kick)};
    EXPECT_EQ(build_error(feet),
              "invalid generation options: drum recovery needs more than two feet at tick 480 (event 0)");
}

TEST(DrumRecovery, CheckRefusesWitnessesThatBreakTheRules) {
    // The snares are 100 ticks apart, less than the 106 of hand recovery, so a valid witness must
    // give them different hands.
    const std::vector<DrumEvent> strokes = {stroke(0, DrumPiece::Kick), stroke(0, DrumPiece::Snare),
                                            stroke(100, DrumPiece::Snare)};
    struct Case {
        const char* name;
        std::vector<Limb> witness;
        std::string expected;
    };
    // The valid row starts on the right, unlike the builder's left-first choice: the checker tests
    // the rules and does not compare with the builder's answer. The row with the kick on a hand
    // also has the left hand strike at 0 and 100, yet the wrong family is what gets reported.
    const std::vector<Case> cases = {
        {"valid", {Limb::RightFoot, Limb::RightHand, Limb::LeftHand}, "ok"},
        {"short", {Limb::RightFoot, Limb::RightHand}, "drum recovery witness coverage differs"},
        {"long", {Limb::RightFoot, Limb::RightHand, Limb::LeftHand, Limb::LeftHand},
         "drum recovery witness coverage differs"},
        {"kick by a hand", {Limb::LeftHand, Limb::RightHand, Limb::LeftHand},
         "drum recovery witness uses the wrong limb family"},
        {"snare by a foot", {Limb::RightFoot, Limb::LeftFoot, Limb::LeftHand},
         "drum recovery witness uses the wrong limb family"},
        {"no such limb", {Limb::RightFoot, static_cast<Limb>(9), Limb::LeftHand},
         "drum recovery witness uses the wrong limb family"},
        {"one hand too soon", {Limb::RightFoot, Limb::LeftHand, Limb::LeftHand},
         "drum recovery witness violates the declared minimum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ok = check_drum_recovery_witness(55, 70, make_song(), strokes, kCeiling, c.witness);
        // Rows hold the bare rule text, and the shared prefix is added here for all but "ok".
        EXPECT_EQ(ok ? std::string("ok") : ok.error().message,
                  c.expected == "ok" ? c.expected : "invalid generation options: " + c.expected);
    }
}

}  // namespace
}  // namespace arranger
