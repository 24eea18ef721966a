/*
 * Tests the two checks on fretted voicings: validation, which turns open pitches and string states
 * into sounding pitches, and the later consistency check on a finished record. Table-driven cases
 * pin the exact error messages and the limits on either side of them, so rewording a message
 * breaks these tests.
 */
#include <gtest/gtest.h>

#include "fret/fretted_voicing.hpp"

namespace fret {
namespace {

constexpr OpenPitches kStandard{40, 45, 50, 55, 59, 64};
constexpr auto M = StringFret::muted();
constexpr auto O = StringFret::open();
constexpr StringFret F(std::uint8_t f) { return StringFret::fretted(f); }

// Each case feeds one tuning and one set of strings to validation; where two strings are bad, the
// expected message shows which is reported.
TEST(FrettedStrings, ValidationReportsTheFirstFailingStringInOrder) {
    struct Case {
        const char* name;
        OpenPitches open;
        SixStrings strings;
        const char* error;  // nullptr: valid
    };
    // The limits come in pairs: 120 + 8 = 128 is refused while 120 + 7 = 127 passes, and fret 25
    // is refused while 24 passes. An open pitch of 130 fails even on a muted string. Where string
    // 0 has fret 25 and string 1 an open pitch of 200, the fret is reported, so strings are judged
    // one after another.
    const Case cases[] = {
        {"muted string with open pitch 130", {130, 45, 50, 55, 59, 64}, {M, O, O, O, O, O},
         "An open-string pitch exceeds MIDI 127"},
        {"fret 8 above open 120", {40, 45, 50, 55, 59, 120}, {M, O, O, O, O, F(8)},
         "A fretted pitch exceeds MIDI 127"},
        {"fret 7 above open 120", {40, 45, 50, 55, 59, 120}, {M, O, O, O, O, F(7)}, nullptr},
        {"fret zero before fret thirty", kStandard, {O, F(0), O, F(30), O, O},
         "Fret zero must be represented as Open"},
        {"fret 25", kStandard, {O, O, O, F(25), O, O}, "A fret exceeds the instrument range"},
        {"fret 24", kStandard, {O, O, O, F(24), O, O}, nullptr},
        {"open pitch checked before an earlier string's fret", {40, 200, 50, 55, 59, 64},
         {F(25), O, O, O, O, O}, "A fret exceeds the instrument range"},
        {"later open pitch after a bad fret", {40, 45, 50, 55, 59, 128}, {O, O, F(0), O, O, O},
         "Fret zero must be represented as Open"},
        {"string kind 3", kStandard, {O, StringFret{static_cast<StringFret::Kind>(3), 0}, O, O, O, O},
         "A string kind is outside 0..=2 (muted, open, fretted)"},
    };
    // A failed ASSERT leaves the whole test, so later cases would not run; the trace names the
    // case that stopped it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = validate_fretted_strings(c.open, c.strings);
        if (c.error == nullptr) {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            // Whatever validation accepts must also pass the consistency check.
            EXPECT_TRUE(check_fretted_voicing(*result).has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, c.error);
        }
    }
}

TEST(FrettedStrings, ValidVoicingSoundsOpenPitchPlusFretAndKeepsTheStates) {
    const SixStrings c_major{M, F(3), F(2), O, F(1), O};
    const auto v = validate_fretted_strings(kStandard, c_major);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->strings, c_major);
    // The muted string has no pitch; the others are 45 + 3, 50 + 2, 55, 59 + 1 and 64.
    const std::array<std::optional<std::uint8_t>, 6> expected{std::nullopt, 48, 52, 55, 60, 64};
    EXPECT_EQ(v->sounding, expected);
    const auto sevenths = validate_fretted_strings({40, 45, 50, 55, 120, 64}, {O, O, O, O, F(7), O});
    ASSERT_TRUE(sevenths.has_value());
    EXPECT_EQ(sevenths->sounding[4], 127);
}

TEST(FrettedStrings, CheckRefusesRecordsWhoseStatesAndPitchesDisagree) {
    const auto valid = *validate_fretted_strings(kStandard, {M, F(3), F(2), O, F(1), O});
    // Each lambda captures nothing, so it converts to a plain function pointer.
    struct Case { const char* name; void (*change)(FrettedVoicing&); };
    const Case cases[] = {
        {"muted string with a pitch", [](FrettedVoicing& v) { v.sounding[0] = 40; }},
        {"open string without a pitch", [](FrettedVoicing& v) { v.sounding[3].reset(); }},
        {"open string above 127", [](FrettedVoicing& v) { v.sounding[5] = 128; }},
        {"fretted string above 127", [](FrettedVoicing& v) { v.sounding[1] = 200; }},
        {"fret zero", [](FrettedVoicing& v) { v.strings[1] = F(0); }},
        {"fret 25", [](FrettedVoicing& v) { v.strings[1] = F(25); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one case's damage out of the next.
        FrettedVoicing v = valid;
        c.change(v);
        const auto checked = check_fretted_voicing(v);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().message,
                  "String frets and sounding pitches disagree or exceed their range");
    }
    // The check does not compare the pitch with open pitch plus fret.
    FrettedVoicing odd = valid;
    // Fret 3 on this string would sound 48, yet 99 is accepted because it is present and within
    // range.
    odd.sounding[1] = 99;
    EXPECT_TRUE(check_fretted_voicing(odd).has_value());
}

}  // namespace
}  // namespace fret
