/*
 * Tests the passes that make bass and drum parts playable by editing the event list in place and
 * returning counts of what they changed. The bass pass removes notes that follow too closely,
 * moves wide leaps by octaves and cuts overlaps, while the drum pass removes strokes for which no
 * limb is free. Bad parameters must be refused before the list is touched. A large random drum
 * part is replayed by an independent limb check, and the last test runs each pass both on a plain
 * song and on one already validated, expecting the same result.
 */
#include "arranger/accompaniment/playability/enforcement.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <type_traits>
#include <vector>

#include "arranger/accompaniment/playability/drum_recovery.hpp"
#include "playability_fixtures.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {
namespace {

using testing_support::make_song;
using testing_support::note;
using testing_support::stroke;
using P = sequencer::DrumPiece;

TEST(PlayabilityEnforcement, RecoveryTicksRoundUpNeverToNearest) {
    // 30 x 101 x 960 / 60000 = 48.48: the pass waits the whole 49th tick.
    EXPECT_EQ(recovery_ticks(30, 101.0f, 960), 49u);
    EXPECT_EQ(recovery_ticks(1, 20.0f, 24), 1u);  // 0.008 ticks still costs one
    // 1000 x 320 x 9600 / 60000 is exactly 51200, so rounding up must not add a tick to a whole
    // result.
    EXPECT_EQ(recovery_ticks(1000, 320.0f, 9600), 51200u);
}

TEST(PlayabilityEnforcement, BadParametersAreRefusedBeforeAnyChange) {
    const auto song = make_song();
    // A pass with good parameters would have to alter this list, because two notes share tick 0.
    // Pitch 60 is out of range too, so the last row can fail on the notes alone, and the rows
    // before it show that limits and ceiling are tested ahead of pitch.
    std::vector<FrettedEvent> bass{note(0, 960, 40), note(0, 960, 41), note(10, 5, 60)};
    const auto bass_before = bass;
    struct Case {
        std::uint16_t ms;
        std::uint8_t leap;
        float ceiling;
        const char* message;
    };
    const Case cases[] = {
        {0, 12, 120, "invalid generation options: bass recovery must be 1..=1000 ms and maximum "
                     "leap 12..=24 semitones"},
        {1001, 12, 120, "invalid generation options: bass recovery must be 1..=1000 ms and "
                        "maximum leap 12..=24 semitones"},
        {30, 11, 120, "invalid generation options: bass recovery must be 1..=1000 ms and maximum "
                      "leap 12..=24 semitones"},
        {30, 25, 120, "invalid generation options: bass recovery must be 1..=1000 ms and maximum "
                      "leap 12..=24 semitones"},
        {30, 12, 100, "invalid generation options: playability tempo ceiling must cover the song "
                      "tempo and be at most 320 BPM"},
        {30, 12, 120, "invalid generation options: bass playability requires pitched notes in "
                      "MIDI range 28..=55"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto result = enforce_bass_playability(c.ms, c.leap, song, bass, c.ceiling);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, GenerationErrorKind::InvalidOptions);
        EXPECT_EQ(result.error().message, c.message);
        // The list is passed by reference, so comparing it with the copy proves that the refusal
        // came before the first edit.
        EXPECT_EQ(bass, bass_before);
    }

    // Three snares on one tick need three hands, so a pass that started work before checking its
    // parameters would show up as a missing stroke.
    std::vector<DrumEvent> drums{stroke(0, P::Snare), stroke(0, P::Snare), stroke(0, P::Snare)};
    const auto drums_before = drums;
    for (auto [hand, foot] : {std::pair{0, 70}, {1001, 70}, {55, 0}, {55, 1001}}) {
        auto result = enforce_drum_playability(static_cast<std::uint16_t>(hand),
                                               static_cast<std::uint16_t>(foot), song, drums, 120);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message,
                  "invalid generation options: drummer recovery must be between 1 and 1000 "
                  "milliseconds");
        EXPECT_EQ(drums, drums_before);
    }
    auto bad_song = song;
    bad_song.ticks_per_quarter = 0;
    // The ceiling of 320 is within range, which leaves the zero ticks per quarter as the fault to
    // report.
    auto result = enforce_drum_playability(55, 70, bad_song, drums, 320);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, GenerationErrorKind::InvalidSongModel);
    EXPECT_EQ(drums, drums_before);
}

TEST(PlayabilityEnforcement, EmptyListsSucceedWithNothingCounted) {
    const auto song = make_song();
    std::vector<FrettedEvent> bass;
    std::vector<DrumEvent> drums;
    EXPECT_EQ(enforce_bass_playability(30, 12, song, bass, 120), (BassPlayabilityCounts{0, 0}));
    EXPECT_EQ(enforce_drum_playability(55, 70, song, drums, 120), (DrumPlayabilityCounts{0, 0}));
}

TEST(PlayabilityEnforcement, BassRecoveryKeepsRequiredNotesAndTheEarlierOfEquals) {
    const auto song = make_song(101.0f);
    // 30 x 101 x 960 / 60000 = 48.48, rounded up.
    const std::uint64_t r = 49;  // 30 ms at 101 BPM, 960 ticks per quarter
    auto optional = note(1000, 100, 40, NoteRole::PassingTone, false);
    auto required = note(1000, 100, 43);
    auto first = note(5000, 10, 45);
    auto second = note(5000, 10, 47);
    // Exactly one recovery after the note at 5000, so it stays.
    auto at_r = note(5000 + r, 10, 40);
    auto before_r = note(9000, 10, 40);
    // At 9048 this note is 48 ticks after the last one, one tick short, so it goes even though it
    // is required.
    auto too_close = note(9000 + r - 1, 10, 41);
    auto unpitched = note(12000, 10, 40);
    // A note without a pitch gives no leap to measure. It passes through and must come out still
    // without one.
    unpitched.pitch.reset();
    std::vector<FrettedEvent> bass{optional, required, first, second, at_r, before_r, too_close,
                                   unpitched};
    auto counts = enforce_bass_playability(30, 12, song, bass, 101.0f);
    ASSERT_TRUE(counts);
    // One note is lost at each of the ticks 1000, 5000 and 9048.
    EXPECT_EQ(counts->removed, 3u);
    ASSERT_EQ(bass.size(), 5u);
    EXPECT_EQ(bass[0].pitch, 43);  // the required note won tick 1000
    EXPECT_EQ(bass[1].pitch, 45);  // the earlier of two required notes
    EXPECT_EQ(bass[1].length, 10u);
    EXPECT_EQ(bass[2].start_tick, 5000 + r);
    EXPECT_EQ(bass[3].start_tick, 9000u);
    EXPECT_FALSE(bass[4].pitch);
}

TEST(PlayabilityEnforcement, BassLeapsMoveToTheNearestReachableOctave) {
    const auto song = make_song();
    // From 28 to 55 is 27 semitones, over the limit of 12. The same pitch class is also found at
    // 43, still 15 away, and at 31, only 3 away, so 31 is the one octave that fits.
    std::vector<FrettedEvent> bass{note(0, 2000, 28), note(960, 100, 55), note(1920, 100, 43),
                                   note(2880, 100, 31)};
    auto counts = enforce_bass_playability(30, 12, song, bass, 120);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->repitched, 1u);
    EXPECT_EQ(bass[1].pitch, 31);  // the G within reach of 28; the next leap counts from 31
    EXPECT_EQ(bass[2].pitch, 43);
    EXPECT_EQ(bass[3].pitch, 31);  // a leap of exactly 12 stays
    EXPECT_EQ(bass[0].length, 960u);  // overlapping note ends at the next onset
    EXPECT_EQ(bass[1].length, 100u);  // one that ends earlier keeps its length
}

TEST(PlayabilityEnforcement, DrumLimbsFollowTheFamilyAndTheLoadOfEachLimb) {
    const auto song = make_song();
    // Three hand strokes and two foot strokes share the tick. The feet can take both of theirs,
    // the hands two of three, and the input order differs from piece order to show that the result
    // is sorted.
    std::vector<DrumEvent> drums{stroke(0, P::Snare), stroke(0, P::ClosedHiHat),
                                 stroke(0, P::Crash), stroke(0, P::Kick),
                                 stroke(0, P::PedalHiHat)};
    auto counts = enforce_drum_playability(55, 70, song, drums, 120);
    ASSERT_TRUE(counts);
    EXPECT_EQ(*counts, (DrumPlayabilityCounts{1, 0}));
    ASSERT_EQ(drums.size(), 4u);
    EXPECT_EQ(drums[0].piece, P::Kick);
    EXPECT_EQ(drums[1].piece, P::Snare);
    EXPECT_EQ(drums[2].piece, P::ClosedHiHat);  // the crash, third in piece order, is dropped
    EXPECT_EQ(drums[3].piece, P::PedalHiHat);

    // Accented strokes are placed before plain ones, plain before ghosts and fills.
    auto ghost = stroke(1000, P::Snare, 40, kGhostArticulation);
    auto fill = stroke(1000, P::HighTom);
    fill.fill = true;
    auto plain = stroke(1000, P::Ride);
    auto accented = stroke(1001, P::Crash);
    accented.accent = true;
    // The crash at 1001 is placed first although it comes last in time, and takes one hand. The
    // ride takes the other. The ghost and the fill at 1000 are then within 106 ticks of both hands
    // and are removed, so a stroke has to keep its distance from later strokes as well as earlier
    // ones.
    std::vector<DrumEvent> pile{ghost, fill, plain, accented};
    counts = enforce_drum_playability(55, 70, song, pile, 120);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->hand_strokes_removed, 2u);
    ASSERT_EQ(pile.size(), 2u);
    EXPECT_EQ(pile[0].piece, P::Ride);
    EXPECT_EQ(pile[1].piece, P::Crash);
}

// Plays the kept strokes again limb by limb and reports whether any limb struck twice within the
// recovery: every stroke needs some limb of its family whose last onset is R or more ticks back.
// A greedy witness on tick order is enough, as each family only has two limbs of equal reach.
bool limbs_can_play(const std::vector<DrumEvent>& strokes, std::uint64_t hand_r,
                    std::uint64_t foot_r) {
    // The map puts the strokes in tick order whatever order they arrive in, which the greedy walk
    // below depends on.
    std::map<std::uint64_t, std::vector<bool>> by_tick;
    for (const DrumEvent& s : strokes) {
        const bool foot = s.piece == P::Kick || s.piece == P::PedalHiHat;
        by_tick[s.tick].push_back(foot);
    }
    // Half of INT64_MIN means "not struck yet". The full minimum would overflow when it is
    // subtracted from a tick.
    std::int64_t last[2][2] = {{INT64_MIN / 2, INT64_MIN / 2}, {INT64_MIN / 2, INT64_MIN / 2}};
    for (auto& [tick, feet] : by_tick) {
        for (bool foot : feet) {
            const std::int64_t r = static_cast<std::int64_t>(foot ? foot_r : hand_r);
            auto& pair = last[foot ? 1 : 0];
            const int limb = pair[0] <= pair[1] ? 0 : 1;  // the one free longest
            // If the limb that has rested longest is not ready, the other is not ready either, so
            // the stroke cannot be played. A third stroke of one family on a tick ends here, since
            // its gap is 0.
            if (static_cast<std::int64_t>(tick) - pair[limb] < r) return false;
            pair[limb] = static_cast<std::int64_t>(tick);
        }
    }
    return true;
}

TEST(PlayabilityEnforcement, AfterTheDrumPassEveryLimbRecoversInTime) {
    const auto song = make_song(101.0f);
    std::mt19937_64 rng(7);
    std::vector<DrumEvent> drums;
    // 4000 strokes over 20000 ticks make about one every 5 ticks, far denser than two hands at 49
    // ticks or two feet at 114 can play, so both families must lose strokes.
    for (int i = 0; i < 4000; ++i) {
        auto s = stroke(rng() % 20000, static_cast<P>(rng() % 10));
        s.accent = rng() % 3 == 0;
        s.fill = rng() % 7 == 0;
        drums.push_back(s);
    }
    auto counts = enforce_drum_playability(30, 70, song, drums, 101.0f);
    ASSERT_TRUE(counts);
    EXPECT_GT(counts->hand_strokes_removed, 0u);
    EXPECT_GT(counts->foot_strokes_removed, 0u);
    // Each stroke is either kept or counted as removed, so the counts cannot drift from the real
    // edits.
    EXPECT_EQ(counts->hand_strokes_removed + counts->foot_strokes_removed + drums.size(), 4000u);
    // The pass places strokes by priority, so the list must be back in tick and piece order
    // afterwards.
    EXPECT_TRUE(std::is_sorted(drums.begin(), drums.end(), [](const auto& a, const auto& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.piece < b.piece;
    }));
    EXPECT_TRUE(limbs_can_play(drums, 49, recovery_ticks(70, 101.0f, 960)));
}

// The passes over a song the caller has validated must do exactly what they do over the same
// song unchecked: the same counts and changes, and the same refusals for everything but the
// song model (the tempo ceiling and the limits are still checked).
template <typename T>
void expect_same(const std::expected<T, GenerationError>& unchecked,
                 const std::expected<T, GenerationError>& checked) {
    // Both sides must agree on success before either is dereferenced. A failed ASSERT leaves this
    // helper only, and the calling test goes on.
    ASSERT_EQ(unchecked.has_value(), checked.has_value());
    if (unchecked) {
        // A result of void holds no value to compare, so this branch must not be compiled for it.
        if constexpr (!std::is_void_v<T>) {
            EXPECT_EQ(*unchecked, *checked);
        }
    } else {
        EXPECT_EQ(unchecked.error().kind, checked.error().kind);
        EXPECT_EQ(unchecked.error().message, checked.error().message);
    }
}

TEST(PlayabilityCheckedSong, EveryPassAgreesWithItsUncheckedForm) {
    const sequencer::Song song = make_song(120.0f);
    const auto checked = sequencer::checked_song(song);
    ASSERT_TRUE(checked.has_value());
    struct Case {
        const char* name;
        std::uint16_t bass_ms;
        std::uint8_t leap;
        std::uint16_t hand_ms;
        float ceiling;
    };
    const Case cases[] = {
        {"plain", 30, 12, 55, 120.0f},
        {"a faster ceiling removes more", 30, 12, 55, 320.0f},
        {"a ceiling below the song tempo", 30, 12, 55, 100.0f},
        {"a ceiling past 320 BPM", 30, 12, 55, 321.0f},
        {"limits out of range", 0, 11, 0, 120.0f},
    };
    // At 120 BPM 30 ms is 58 ticks, so the notes at 10 and 4010 come too soon. Once they are gone,
    // the step from 52 to 28 is 24 semitones, twice the limit of the first row. That row thus
    // covers both removal and octave moves.
    const std::vector<FrettedEvent> bass{note(0, 960, 40), note(10, 960, 41), note(400, 960, 52),
                                         note(4000, 480, 28), note(4010, 480, 55)};
    const std::vector<DrumEvent> drums{stroke(0, P::Snare), stroke(5, P::Snare), stroke(5, P::Kick),
                                       stroke(30, P::Kick), stroke(40, P::Snare, 30, 1)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each form edits its own copy; on a shared list the second call would start from a part
        // that is already cleaned up.
        auto bass_a = bass, bass_b = bass;
        expect_same(enforce_bass_playability(c.bass_ms, c.leap, song, bass_a, c.ceiling),
                    enforce_bass_playability(c.bass_ms, c.leap, *checked, bass_b, c.ceiling));
        EXPECT_EQ(bass_a, bass_b);
        auto drums_a = drums, drums_b = drums;
        expect_same(enforce_drum_playability(c.hand_ms, 70, song, drums_a, c.ceiling),
                    enforce_drum_playability(c.hand_ms, 70, *checked, drums_b, c.ceiling));
        EXPECT_EQ(drums_a, drums_b);

        const auto witness = build_drum_recovery_witness(c.hand_ms, 70, song, drums, c.ceiling);
        expect_same(witness, build_drum_recovery_witness(c.hand_ms, 70, *checked, drums, c.ceiling));
        // The snares at 0, 5 and 40 lie within the 106 ticks of one hand recovery, so two hands
        // cannot play them and the build fails. The fallback has the right length, which takes the
        // check past its coverage rule and lets later refusals be compared too.
        const std::vector<Limb> limbs =
            witness ? *witness : std::vector<Limb>(drums.size(), Limb::LeftHand);
        expect_same(check_drum_recovery_witness(c.hand_ms, 70, song, drums, c.ceiling, limbs),
                    check_drum_recovery_witness(c.hand_ms, 70, *checked, drums, c.ceiling, limbs));
    }
}

}  // namespace
}  // namespace arranger
