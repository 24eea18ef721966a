/*
 * Checks string_pitch_from_midi against known notes, including -1, which must floor to octave -2
 * and pitch class 11 rather than truncate towards zero.
 */
#include "harmony/pitch.hpp"

#include <gtest/gtest.h>

namespace {

TEST(StringPitch, DerivesOctaveAndPitchClassFromTheMidiNumber) {
    struct Case { int midi; int octave; int pitch_class; float hz; };
    const Case cases[] = {
        {69, 4, 9, 440.0f}, {60, 4, 0, 261.6256f}, {0, -1, 0, 8.17580f}, {-1, -2, 11, 7.71685f},
        {127, 9, 7, 12543.85f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.midi);
        const harmony::StringPitch p = harmony::string_pitch_from_midi(c.midi);
        EXPECT_EQ(p.midi, c.midi);
        EXPECT_EQ(p.octave, c.octave);
        EXPECT_EQ(p.pitch_class, c.pitch_class);
        // The tolerance is relative: 0.0044 Hz at 440 Hz, about 0.125 Hz at the top note.
        EXPECT_NEAR(p.frequency, c.hz, c.hz * 1e-5f);
    }
}

}  // namespace
