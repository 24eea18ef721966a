/*
 * Checks how six string states become fingers and a barre, and how the fretted notes are measured.
 * The arrays run from string 6 to string 1, so index 0 is string 6, while placements and barres
 * carry string numbers. A shape that cannot be fingered is an empty optional, so whole results can
 * be compared in one step.
 */
#include <gtest/gtest.h>

#include "fret/shape.hpp"

namespace fret {
namespace {

constexpr auto M = StringFret::muted();
constexpr auto O = StringFret::open();
constexpr StringFret F(std::uint8_t f) { return StringFret::fretted(f); }

TEST(FrettedShape, SummarizesFingersAndBarres) {
    struct Case {
        const char* name;
        SixStrings strings;
        bool allow_barre;
        std::optional<FrettedShape> expected;
    };
    const SixStrings f_major{F(1), F(3), F(3), F(2), F(1), F(1)};
    // A placement reads string, fret, finger; a barre reads fret, its two end strings, finger. In
    // the F major barre finger 1 holds strings 6, 2 and 1, which leaves three fingers for the
    // other strings, four in all.
    const Case cases[] = {
        {"open and muted only", {M, O, O, O, M, O}, true, FrettedShape{}},
        {"open E major", {O, F(2), F(2), F(1), O, O}, true,
         FrettedShape{{{5, 2, 2}, {4, 2, 3}, {3, 1, 1}}, 3, std::nullopt}},
        {"F major barre", f_major, true,
         FrettedShape{{{6, 1, 1}, {5, 3, 3}, {4, 3, 4}, {3, 2, 2}, {2, 1, 1}, {1, 1, 1}}, 4,
                      Barre{1, 6, 1, 1}}},
        {"F major without barres needs five fingers", f_major, false, std::nullopt},
        {"two adjacent strings on the lowest fret are fingered separately",
         {M, M, F(3), F(2), F(1), F(1)}, true,
         FrettedShape{{{4, 3, 4}, {3, 2, 3}, {2, 1, 1}, {1, 1, 2}}, 4, std::nullopt}},
        {"two strings four apart form a barre over a muted and a higher-fretted string",
         {F(5), M, M, F(6), F(5), M}, true,
         FrettedShape{{{6, 5, 1}, {3, 6, 2}, {2, 5, 1}}, 2, Barre{5, 6, 2, 1}}},
        {"a barre would stop an open string", {F(1), O, F(1), F(1), F(3), F(4)}, true,
         std::nullopt},
        {"single fretted string never forms a barre", {M, M, M, M, M, F(7)}, true,
         FrettedShape{{{1, 7, 1}}, 1, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summarize_fretted_shape(c.strings, c.allow_barre), c.expected);
    }
}

TEST(FrettedShape, OpenStringInsideTheRangeRejectsOnlyThatBarre) {
    // Strings 6, 4, 2 and 1 on fret 1 with string 5 open: every pair with string 6 crosses the
    // open string, so the barre runs from string 4 to string 1 and string 6 takes its own finger.
    const auto shape = summarize_fretted_shape({F(1), O, F(1), F(2), F(1), F(1)}, true);
    // Stops the test here when no shape came back, because the lines below dereference it.
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->barre, (Barre{1, 4, 1, 1}));
    // Five placements use three fingers, since strings 4, 2 and 1 share finger 1.
    const std::vector<FingerPlacement> fingers{{6, 1, 2}, {4, 1, 1}, {3, 2, 3}, {2, 1, 1}, {1, 1, 1}};
    EXPECT_EQ(shape->fingers, fingers);
    EXPECT_EQ(shape->fingers_used, 3u);
}

TEST(FrettedShape, MeasuresIgnoreOpenAndMutedStrings) {
    // The span is a difference, not a count of frets: 9 - 5 = 4.
    const SixStrings s{O, F(7), M, F(5), F(9), O};
    EXPECT_EQ(fretted_span(s), 4);
    EXPECT_EQ(lowest_fretted_fret(s), 5);
    EXPECT_EQ(highest_fretted_fret(s), 9);
    // With nothing fretted, span and highest fret are 0, but the lowest fret is empty.
    const SixStrings none{O, M, O, O, M, O};
    EXPECT_EQ(fretted_span(none), 0);
    EXPECT_EQ(lowest_fretted_fret(none), std::nullopt);
    EXPECT_EQ(highest_fretted_fret(none), 0);
}

}  // namespace
}  // namespace fret
