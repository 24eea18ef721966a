/*
 * Tests the walking bass from planning chord steps to the finished notes. walking_profile() and
 * bars() build a simple setting in which a chord lasts two seconds, or four beats, and the tests
 * change one part of it at a time. Planning joins repeated chords and rejects bad timing or chord
 * names; the walk then sets roots on chord starts, chord tones between them and an approach before
 * a following chord. Expected times, levels and note counts follow from 120 BPM and the profile's
 * level, so changing either helper shifts many expectations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "arranger/bassline/walking_line.hpp"
#include "arranger/style/bass_feel_profile.hpp"

namespace arranger {
namespace {

// The walking profile at 120 BPM: one beat is half a second.
style::BassFeelProfile walking_profile() {
    style::BassFeelProfile profile = style::bass_feel_profile(7);
    profile.tempo_bpm = 120.0f;
    // One step a beat gives quarter notes; the half-note test sets this to 0.
    profile.steps_per_beat = 1;
    // Scales the note levels: an accented note comes out at 0.91 * 0.85 = 0.7735 and the others at
    // 0.83 * 0.85 = 0.7055.
    profile.level = 0.85f;
    return profile;
}

// One section whose chords last a 4/4 bar each, one after the other.
std::vector<BassLineSegment> bars(const std::vector<std::string>& symbols) {
    // The section ends where its last chord ends, two seconds per symbol. Chord ids count up from
    // c0, so equal symbols still get different ids unless a test renames them.
    BassLineSegment segment{"A", {}, 0.0f, 2.0f * static_cast<float>(symbols.size()), 1, {}};
    for (std::size_t i = 0; i < symbols.size(); ++i)
        segment.chords.push_back({"c" + std::to_string(i), symbols[i], 2.0f * i, 2.0f * (i + 1)});
    return {segment};
}

// A note without a fretboard position becomes -1, which shows up in a comparison instead of
// shifting the later pitches.
std::vector<int> pitches(const WalkingBassLine& line) {
    std::vector<int> out;
    for (const BassLineNote& note : line.notes) out.push_back(note.position ? note.position->pitch : -1);
    return out;
}

TEST(WalkBassLine, SeedParitySetsTheStartingDirectionAndTheCounter) {
    // From C2 (36) over one C7 bar. An even seed climbs root, third, fifth, seventh; a seed of 3
    // starts downward with the counter at 3, reaches G1 (31), turns up at 33 and climbs back.
    struct Case {
        std::uint64_t seed;
        std::vector<int> pitches;
        std::vector<NoteRole> roles;
    };
    // The seventh of C7, 46 or 34, is reported as a passing tone because it is neither root, third
    // nor fifth. With a single chord there is nothing to lead into, so the fourth beat stays a
    // chord tone and is not an approach.
    const Case cases[] = {
        {0, {36, 40, 43, 46}, {NoteRole::Root, NoteRole::Third, NoteRole::Fifth, NoteRole::PassingTone}},
        {3, {36, 34, 31, 34}, {NoteRole::Root, NoteRole::PassingTone, NoteRole::Fifth, NoteRole::PassingTone}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed);
        const auto line = walk_bass_line(bars({"C7"}), walking_profile(), c.seed);
        ASSERT_TRUE(line.has_value()) << line.error().message;
        EXPECT_EQ(pitches(*line), c.pitches);
        ASSERT_EQ(line->notes.size(), c.roles.size());
        for (std::size_t i = 0; i < c.roles.size(); ++i) EXPECT_EQ(line->notes[i].role, c.roles[i]);
        EXPECT_EQ(line->end_seconds, 2.0f);
        EXPECT_EQ(line->shape, 7);
    }
}

TEST(WalkBassLine, QuarterNotesWithAccentedRootsAndApproachesIntoEveryAdjacentChord) {
    const int open_strings[] = {28, 33, 38, 43};  // E1 A1 D2 G2
    for (const std::uint64_t seed : {0u, 1u, 2u, 3u, 17u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const auto line = walk_bass_line(bars({"Dm7", "G7", "Cmaj7", "A7"}), walking_profile(), seed);
        ASSERT_TRUE(line.has_value()) << line.error().message;
        // Four bars of four beats. Index / 4 therefore names the chord and index % 4 the beat in
        // the checks below.
        ASSERT_EQ(line->notes.size(), 16u);
        // Pitch classes of the roots D, G, C and A.
        const int roots[] = {2, 7, 0, 9};
        for (std::size_t i = 0; i < 16; ++i) {
            SCOPED_TRACE(::testing::Message() << "note " << i);
            const BassLineNote& note = line->notes[i];
            const std::size_t chord = i / 4;
            const std::size_t beat = i % 4;
            EXPECT_FLOAT_EQ(note.start_seconds, 0.5f * i);
            // A note sounds for 0.91 of its half-second beat, 0.455 s, which leaves a short gap
            // before the next one.
            EXPECT_NEAR(note.end_seconds, 0.5f * i + 0.455f, 1e-5);
            EXPECT_EQ(note.chord_id, "c" + std::to_string(chord));
            EXPECT_EQ(note.section_label, "A");
            EXPECT_EQ(note.section_kind, 1);
            EXPECT_EQ(note.accent, beat == 0);
            EXPECT_FLOAT_EQ(note.level, (beat == 0 ? 0.91f : 0.83f) * 0.85f);
            ASSERT_TRUE(note.position.has_value());
            const int pitch = note.position->pitch;
            EXPECT_GE(pitch, 28);
            EXPECT_LE(pitch, 55);
            // The recorded fingering sounds the pitch.
            EXPECT_EQ(open_strings[note.position->string - 1] + note.position->fret, pitch);
            if (beat == 0) {
                EXPECT_EQ(note.role, NoteRole::Root);
                EXPECT_EQ(pitch % 12, roots[chord]);
            } else if (beat == 3 && chord < 3) {
                // Into the next root by a semitone or a whole tone, or the previous pitch again.
                EXPECT_EQ(note.role, NoteRole::Approach);
                EXPECT_EQ(note.tags, std::vector<std::uint8_t>{4});
                const int next_root = line->notes[i + 1].position->pitch;
                const int step = std::abs(pitch - next_root);
                EXPECT_TRUE((step >= 1 && step <= 2) || pitch == line->notes[i - 1].position->pitch);
            } else {
                EXPECT_NE(note.role, NoteRole::Approach);
                EXPECT_TRUE(note.tags.empty());
            }
            if (i > 0) {
                // A fifth is the widest leap, and this holds across bar lines as well as inside a
                // chord.
                EXPECT_LE(std::abs(pitch - line->notes[i - 1].position->pitch), 7);
            }
        }
    }
}

TEST(WalkBassLine, RepeatedChordIsWalkedAsOneStep) {
    // One chord written as two touching entries, then F: one root, no approach at the seam,
    // and the approach into F on the last beat before it.
    std::vector<BassLineSegment> segments = bars({"C7", "C7", "F7"});
    // Joining needs the same chord id, and bars() gave the second entry c1. With the id changed,
    // the two bars form one step of eight beats from 0 to 4 seconds.
    segments[0].chords[1].chord_id = "c0";
    const auto line = walk_bass_line(segments, walking_profile(), 0);
    ASSERT_TRUE(line.has_value()) << line.error().message;
    ASSERT_EQ(line->notes.size(), 12u);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(::testing::Message() << "note " << i);
        // Beat 4, where the second entry begins, must not restart on a root, and beat 3 must not
        // approach it.
        EXPECT_EQ(line->notes[i].role == NoteRole::Root, i == 0);
        EXPECT_EQ(line->notes[i].role == NoteRole::Approach, i == 7);
        EXPECT_EQ(line->notes[i].chord_id, "c0");
    }
    EXPECT_EQ(line->notes[8].role, NoteRole::Root);
    // Class 5 is F, the root of the new chord.
    EXPECT_EQ(line->notes[8].position->pitch % 12, 5);
}

TEST(WalkBassLine, HalfNotesWithoutSubdivisionAndLevelsClampedAtOne) {
    style::BassFeelProfile profile = walking_profile();
    // With 0 the spacing is two beats, so the two-second bar holds two notes, at 0 and 1 second,
    // and each sounds for 0.91 s.
    profile.steps_per_beat = 0;
    // The highest level used here that is still accepted; 1.3 is refused in the next test. Both
    // products exceed one, 0.91 * 1.25 = 1.1375 and 0.83 * 1.25 = 1.0375, so both notes end at
    // 1.0.
    profile.level = 1.25f;
    const auto line = walk_bass_line(bars({"C7"}), profile, 0);
    ASSERT_TRUE(line.has_value()) << line.error().message;
    ASSERT_EQ(line->notes.size(), 2u);
    EXPECT_FLOAT_EQ(line->notes[1].start_seconds, 1.0f);
    EXPECT_NEAR(line->notes[0].end_seconds, 0.91f, 1e-5);
    EXPECT_NEAR(line->notes[1].end_seconds, 1.91f, 1e-5);
    EXPECT_EQ(line->notes[0].level, 1.0f);
    EXPECT_EQ(line->notes[1].level, 1.0f);
}

TEST(WalkBassLine, RefusesBadLevelsSwingAndClocks) {
    struct Case {
        const char* what;
        // Breaks one field of a valid profile. The lambdas capture nothing, so they convert to a
        // plain function pointer.
        void (*change)(style::BassFeelProfile&);
    };
    const Case cases[] = {
        {"level 1.3", [](style::BassFeelProfile& p) { p.level = 1.3f; }},
        {"level -0.1", [](style::BassFeelProfile& p) { p.level = -0.1f; }},
        {"level NaN", [](style::BassFeelProfile& p) { p.level = std::nanf(""); }},
        {"swing 3.5", [](style::BassFeelProfile& p) { p.groove_feel = rhythm::Feel{rhythm::FeelKind::Swing, 3.5f}; }},
        {"no tempo, no beat table", [](style::BassFeelProfile& p) { p.tempo_bpm.reset(); }},
        {"tempo 0", [](style::BassFeelProfile& p) { p.tempo_bpm = 0.0f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh profile for each case keeps one broken field from leaking into the next.
        style::BassFeelProfile profile = walking_profile();
        c.change(profile);
        const auto refused = walk_bass_line(bars({"C7"}), profile, 0);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, BassLineErrorKind::InvalidTiming);
        EXPECT_EQ(refused.error().message, "invalid bass timing");
    }
    // A triplet feel carries no ratio to check; a beat table stands in for the tempo.
    style::BassFeelProfile table = walking_profile();
    // Clearing the tempo alone is refused above. The beat table fills that gap, and its
    // half-second beats match 120 BPM, so the walk gives the same pitches as seed 0 in the first
    // test.
    table.tempo_bpm.reset();
    table.beat_times = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
    // A ratio of 9 is far above the 3.5 refused for swing, so acceptance shows that the feel's
    // kind is looked at first.
    table.groove_feel = rhythm::Feel{rhythm::FeelKind::Triplet, 9.0f};
    const auto walked = walk_bass_line(bars({"C7"}), table, 0);
    ASSERT_TRUE(walked.has_value()) << walked.error().message;
    EXPECT_EQ(pitches(*walked), (std::vector<int>{36, 40, 43, 46}));
}

TEST(WalkBassLine, BoardWithoutThePitchFindsNoPosition) {
    style::BassFeelProfile profile = walking_profile();
    // Fret 0 is the open string, so a board that ends there and also rules out open strings has no
    // playable note.
    profile.maximum_fret = 0;
    profile.open_strings = false;
    const auto refused = walk_bass_line(bars({"C7"}), profile, 0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "no bass position found");
}

TEST(PlanWalkingSteps, JoinsRepeatedChordsAndKeepsTheRestApart) {
    // The two c1 entries touch at 1.0 and become one step from 0 to 2. The c2 chord runs on into
    // section B at 3.0 under the same id, but the section boundary keeps it apart.
    BassLineSegment a{"A", {{"c1", "C7", 0.0f, 1.0f}, {"c1", "C7", 1.0f, 2.0f}, {"c2", "F7", 2.0f, 3.0f}},
                      0.0f, 3.0f, 1, {}};
    // The last list holds a chord from 5 to 6 seconds, outside the section's own span of 3 to 4.
    // It becomes a step with no section label and kind 10 instead of taking over B and 2.
    BassLineSegment b{"B", {{"c2", "F7", 3.0f, 4.0f}}, 3.0f, 4.0f, 2, {{"c9", "G7", 5.0f, 6.0f}}};
    const std::vector<BassLineSegment> segments{a, b};
    const auto steps = plan_walking_steps(segments);
    ASSERT_TRUE(steps.has_value()) << steps.error().message;
    ASSERT_EQ(steps->size(), 4u);
    EXPECT_EQ((*steps)[0].chord_id, "c1");
    EXPECT_EQ((*steps)[0].end_seconds, 2.0f);  // the repeated c1 joined
    EXPECT_EQ((*steps)[1].chord_id, "c2");
    EXPECT_EQ((*steps)[2].chord_id, "c2");      // same chord, another section: its own step
    EXPECT_EQ((*steps)[2].section_label, "B");
    EXPECT_EQ((*steps)[3].chord_id, "c9");
    EXPECT_EQ((*steps)[3].section_label, std::nullopt);
    EXPECT_EQ((*steps)[3].section_kind, 10);
    EXPECT_EQ((*steps)[3].chord.root, 7);
}

TEST(PlanWalkingSteps, RefusesOverlapsBadSpansAndUnparsedChords) {
    struct Case {
        const char* what;
        std::vector<BassLineChord> chords;
        std::string message;
    };
    // Comparisons with NaN are false in both directions, so a check that only asks whether a start
    // is too late would let it through. The case with NaN between two valid starts covers ordering
    // as well.
    const float nan = std::nanf("");
    // The bad-root case has valid times, so it gets past the timing rules and must report the
    // chord parser's message with the symbol in it.
    const Case cases[] = {
        {"overlap", {{"a", "C", 0.0f, 1.0f}, {"b", "F", 0.9f, 2.0f}}, "invalid bass timing"},
        {"empty span", {{"a", "C", 1.0f, 1.0f}}, "invalid bass timing"},
        {"negative start", {{"a", "C", -1.0f, 1.0f}}, "invalid bass timing"},
        {"NaN end", {{"a", "C", 0.0f, nan}}, "invalid bass timing"},
        {"NaN start among others", {{"a", "C", 0.0f, 1.0f}, {"b", "F", nan, 2.0f}, {"c", "G", 1.0f, 2.0f}},
         "invalid bass timing"},
        {"bad root", {{"a", "C", 0.0f, 1.0f}, {"b", "H7", 1.0f, 2.0f}}, "invalid root: H7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BassLineSegment> segments{{"A", c.chords, 0.0f, 2.0f, 0, {}}};
        const auto refused = plan_walking_steps(segments);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, c.message);
    }
    // Touching within 0.00001 s is not an overlap.
    const std::vector<BassLineSegment> touching{
        {"A", {{"a", "C", 0.0f, 1.0f}, {"b", "F", 0.999995f, 2.0f}}, 0.0f, 2.0f, 0, {}}};
    // The second chord starts 0.000005 s before the first one ends, half the tolerance, so
    // rounding in float times does not reject a normal chart. The 0.1 s overlap above is far
    // beyond it.
    EXPECT_TRUE(plan_walking_steps(touching).has_value());
}

}  // namespace
}  // namespace arranger
