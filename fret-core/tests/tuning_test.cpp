/*
 * Checks the pitches of bass tunings and the places where a pitch class can be played. Strings run
 * from low to high, and a fretted pitch is the open string's MIDI number plus the fret. Pitch
 * lookup takes a string index from 0, whereas listed positions number the strings from 1.
 */
#include <gtest/gtest.h>

#include "fret/tuning.hpp"
#include "support/internal_error.hpp"

namespace fret {
namespace {

// Keeps the string order, so two swapped strings fail the comparison.
std::vector<int> midi_numbers(const Tuning& t) {
    std::vector<int> out;
    for (const auto& s : t.strings) out.push_back(open_string_midi(s));
    return out;
}

TEST(Tuning, BassTuningsSoundTheirTableNotesAndUnknownKindsFallBackToStandard) {
    struct Case { std::uint8_t kind; std::vector<int> midi; };
    const Case cases[] = {
        {0, {28, 33, 38, 43}},
        {1, {23, 28, 33, 38, 43}},
        {2, {23, 28, 33, 38, 43, 48}},
        {3, {26, 33, 38, 43}},
        {7, {28, 33, 38, 43}},
        {255, {28, 33, 38, 43}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.kind});
        EXPECT_EQ(midi_numbers(bass_tuning_for_kind(c.kind)), c.midi);
    }
    EXPECT_EQ(bass_tuning_for_kind(3), drop_d_bass_tuning());
}

TEST(Tuning, LowestStringPitchOfAnEmptyTuningIsE1) {
    // With no string to read, the result is MIDI 28: 28 % 12 = 4, and 28 / 12 - 1 = 1 is the
    // octave.
    const harmony::StringPitch p = lowest_string_pitch(Tuning{});
    EXPECT_EQ(p.midi, 28);
    EXPECT_EQ(p.pitch_class, 4);
    EXPECT_EQ(p.octave, 1);
    EXPECT_NEAR(p.frequency, 41.2034f, 1e-3f);
    EXPECT_EQ(lowest_string_pitch(five_string_bass_tuning()).midi, 23);
}

TEST(Tuning, StringPitchAtAFretIsTheOpenStringRaisedByTheFret) {
    // Index 3 is the highest of four strings, 43, and 43 + 5 = 48.
    EXPECT_EQ(string_pitch_at_fret(standard_bass_tuning(), 3, 5),
              harmony::string_pitch_from_midi(48));
}

TEST(Tuning, StringIndexOutsideTheTuningIsAnInternalError) {
    EXPECT_THROW(string_pitch_at_fret(standard_bass_tuning(), 4, 0), support::InternalError);
}

TEST(Tuning, FretPositionsAreListedByStringThenFret) {
    const auto positions = fret_positions_for_pitch_class(standard_bass_tuning(), 4, 12);
    struct Expected { int string; int fret; int midi; };
    // The last fret is included: string 1 gives 28 at fret 0 and again 28 + 12 = 40 at fret 12.
    const Expected expected[] = {{1, 0, 28}, {1, 12, 40}, {2, 7, 40}, {3, 2, 40}, {4, 9, 52}};
    ASSERT_EQ(positions.size(), std::size(expected));
    for (std::size_t i = 0; i < positions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(positions[i].string, expected[i].string);
        EXPECT_EQ(positions[i].fret, expected[i].fret);
        EXPECT_EQ(positions[i].pitch.midi, expected[i].midi);
    }
    // Pitch classes end at 11, so 12 matches no fret and gives an empty list, not an error.
    EXPECT_TRUE(fret_positions_for_pitch_class(standard_bass_tuning(), 12, 24).empty());
}

TEST(Tuning, StringNumbersSaturateAt255) {
    Tuning many;
    // Each of the 300 equal strings gives one position at fret 0, so position i belongs to string
    // i + 1 until the number stops at 255.
    many.strings.assign(300, OpenString{0, 2});
    const auto positions = fret_positions_for_pitch_class(many, 0, 0);
    ASSERT_EQ(positions.size(), 300u);
    EXPECT_EQ(positions[252].string, 253);
    EXPECT_EQ(positions[253].string, 254);
    EXPECT_EQ(positions[254].string, 255);
    EXPECT_EQ(positions[299].string, 255);
}

}  // namespace
}  // namespace fret
