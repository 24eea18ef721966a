/*
 * Checks how a note's velocity and length follow two gestures, first on single notes through
 * shape_note and then on a whole score through apply_shaping. shape_note takes a lean centred on
 * 0, whereas apply_shaping takes a balance from 0 to 1 whose neutral point is 0.5. keys_take
 * supplies the finalized score, which apply_shaping leaves untouched while it returns a reshaped
 * one with its events rebuilt.
 */
#include "player/parts/expression/shaping.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "score_fixtures.hpp"

namespace player::parts {
namespace {

using session::PartRole;

using testing::score_note;

// Expected values worked by hand from the role table (tpq 960, so the beat window is 120 ticks).
TEST(Shaping, LeansVelocitiesAndShortensNotesPerRole) {
    struct Case {
        std::string_view name;
        PartRole role;
        ScoreNote in;
        float lean, ring;
        int velocity;
        std::uint64_t end;
    };
    // Lean adds to or subtracts from the velocity, while ring scales the length above a floor. At
    // ring 0.5 the low guitar string keeps 0.5 × 0.78 + 0.22 = 0.61 of 1000 ticks. Guitar lanes 0
    // to 5 spread the lean from -23 to +23, so lane 2 at lean -1 gains 23 × 0.2 = 4.6. Rounding
    // and clamping come last: 0.16 × 480 = 76.8 becomes 77, and 10 - 19 becomes 1.
    const Case cases[] = {
        {"bass 40 ticks after the beat is on it", PartRole::Bass, score_note(1000, 1480, 40, 0, 100), 1, 1, 86, 1480},
        {"bass 240 ticks after the beat is off it", PartRole::Bass, score_note(1200, 1680, 40, 0, 100), 1, 1, 118, 1680},
        {"bass 20 ticks before the beat is on it", PartRole::Bass, score_note(1900, 2000, 40, 0, 100), -1, 1, 114, 2000},
        {"bass ring 0 keeps 18 %", PartRole::Bass, score_note(0, 1000, 40, 0, 100), 0, 0, 100, 180},
        {"kick keeps its length", PartRole::Drums, score_note(0, 480, 36, 36, 100), 0.5f, 0, 90, 480},
        {"tom leans like the kick", PartRole::Drums, score_note(0, 480, 47, 47, 100), -1, 0.3f, 120, 480},
        {"hi-hat shrinks to 16 % and softens", PartRole::Drums, score_note(0, 480, 42, 42, 100), 0, 0, 82, 77},
        {"crash leans up", PartRole::Drums, score_note(0, 480, 49, 49, 100), 1, 0, 120, 480},
        {"guitar low string", PartRole::Guitar, score_note(0, 1000, 40, 0, 100), 1, 0.5f, 77, 610},
        {"guitar high string", PartRole::Guitar, score_note(0, 1000, 64, 5, 100), 1, 1, 123, 1000},
        {"guitar middle string rounds 104.6 up", PartRole::Guitar, score_note(0, 1000, 50, 2, 100), -1, 1, 105, 1000},
        {"keys left hand", PartRole::Keys, score_note(0, 100, 48, 0, 100), 1, 0, 81, 27},
        {"keys right hand, half rounds away from zero", PartRole::Keys, score_note(0, 100, 72, 1, 100), 0.5f, 1, 110, 100},
        {"keys third hand keeps its velocity", PartRole::Keys, score_note(0, 100, 60, 2, 100), 1, 1, 100, 100},
        {"velocity clamps at 127", PartRole::Keys, score_note(0, 100, 72, 1, 120), 1, 1, 127, 100},
        {"velocity clamps at 1", PartRole::Keys, score_note(0, 100, 48, 0, 10), 1, 1, 1, 100},
        {"a one-tick note stays one tick", PartRole::Keys, score_note(5, 6, 48, 2, 100), 0, 0, 100, 6},
        {"an empty note keeps its span", PartRole::Guitar, score_note(5, 5, 48, 0, 100), 0, 0, 100, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // shape_note edits in place, so it gets a copy and the case's own note stays available to
        // show that the start has not moved.
        ScoreNote shaped = c.in;
        shape_note(shaped, c.role, 960, c.lean, c.ring);
        EXPECT_EQ(shaped.velocity, c.velocity);
        EXPECT_EQ(shaped.start, c.in.start);
        EXPECT_EQ(shaped.end, c.end);
    }
}

PreparedScore keys_take() {
    PreparedScore score;
    score.role = PartRole::Keys;
    score.length_ticks = 3840;
    score.notes = {score_note(0, 960, 48, 0, 100), score_note(960, 1920, 72, 1, 100)};
    // The Silence event also ends up as a pedal release, which is why the expected pedal lists
    // below finish with {3000, 0}.
    score.events = {{ScoreEventKind::PedalDown, 0, 0}, {ScoreEventKind::PedalUp, 0, 1900},
                    {ScoreEventKind::Silence, 0, 3000}};
    // A helper that returns a value cannot use ASSERT_TRUE, so a failure here is recorded but does
    // not stop the test.
    EXPECT_TRUE(finalize_score(score).has_value());
    return score;
}

TEST(Shaping, ApplyingKeepsThePedalDownOnlyWhileTheNotesRingLongEnough) {
    const PreparedScore take = keys_take();
    auto same = apply_shaping(take, 0.5f, 1.0f);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, take);

    struct Case {
        float ring;
        std::vector<PedalChange> pedal;
    };
    // The threshold lies between ring 0.53 and 0.54. Below it only the pedal-down is dropped; the
    // releases stay.
    const Case cases[] = {
        {0.54f, {{0, 1}, {1900, 0}, {3000, 0}}},
        {0.53f, {{1900, 0}, {3000, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ring);
        const auto shaped = apply_shaping(take, 0.5f, c.ring);
        ASSERT_TRUE(shaped.has_value());
        EXPECT_EQ(shaped->pedal, c.pedal);
        ASSERT_EQ(shaped->notes.size(), 2u);
        // 960 × (0.54 or 0.53 × 0.73 + 0.27): 637.6 or 630.6 -> 638 or 631.
        EXPECT_EQ(shaped->notes[0].end, c.ring == 0.54f ? 638u : 631u);
        // Two notes give four note events, which join three or two pedal entries: 7 or 6 in total.
        EXPECT_EQ(shaped->events.size(), c.pedal.size() + 4) << "note-on and note-off rebuilt once per note";
    }
    EXPECT_EQ(take, keys_take()) << "the input is unchanged";
}

TEST(Shaping, RefusesGesturesOutsideTheUnitRange) {
    const float nan = std::nanf("");
    const std::pair<float, float> bad[] = {{-0.01f, 1}, {1.01f, 1}, {0.5f, -0.01f}, {0.5f, 1.01f}, {nan, 1}, {0.5f, nan}};
    for (const auto& [balance, ring] : bad) {
        // The leading :: picks GoogleTest's namespace even where a nearer one is also called
        // testing.
        SCOPED_TRACE(::testing::Message() << balance << " " << ring);
        const auto shaped = apply_shaping(keys_take(), balance, ring);
        ASSERT_FALSE(shaped.has_value());
        EXPECT_EQ(shaped.error(), (ShapingError{ShapingErrorKind::InvalidGesture, "Invalid gesture"}));
    }
}

}  // namespace
}  // namespace player::parts
