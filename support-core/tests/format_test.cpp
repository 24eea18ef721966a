/*
 * Pins down the text that the formatting helpers produce: a display form for people, a debug form
 * with quotes, type labels and Some/None, and escaping for text that came from outside. The
 * expected strings are exact, so a change in digits, spacing or escapes shows up here. Two short
 * tests at the end cover the exception thrown for a broken invariant and the per-thread allocation
 * counter.
 */
#include "support/format.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "support/internal_error.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

TEST(FormatFloat, PrintsShortestRoundTripPositionalForms) {
    struct Case { double value; const char* display; const char* debug; };
    // The display form is positional at every size. The debug form adds ".0" to whole numbers and
    // turns to an exponent from 1e16 upwards and below 0.0001: 1e15 and 0.0001 stay positional,
    // 1e16 and 1e-5 do not. Both keep the sign of negative zero.
    const std::vector<Case> cases = {
        {48000.0, "48000", "48000.0"},
        {44100.5, "44100.5", "44100.5"},
        {0.1, "0.1", "0.1"},
        {0.001, "0.001", "0.001"},
        {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
        {-2.5, "-2.5", "-2.5"},
        {0.0, "0", "0.0"},
        {-0.0, "-0", "-0.0"},
        {1e20, "100000000000000000000", "1e20"},
        {1e16, "10000000000000000", "1e16"},
        {1e15, "1000000000000000", "1000000000000000.0"},
        {1.5e-7, "0.00000015", "1.5e-7"},
        {1e-5, "0.00001", "1e-5"},
        {2e-5, "0.00002", "2e-5"},
        {0.0001, "0.0001", "0.0001"},
        {std::nan(""), "NaN", "NaN"},
        {std::numeric_limits<double>::infinity(), "inf", "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(support::format_float(c.value), c.display);
        EXPECT_EQ(support::debug_float(c.value), c.debug);
    }
}

TEST(FormatFloat, SinglePrecisionUsesItsOwnShortestDigits) {
    // A float widened to double before formatting would print as 0.10000000149011612, so the
    // shortest digits must be searched in single precision.
    EXPECT_EQ(support::format_float(0.1f), "0.1");
    EXPECT_EQ(support::debug_float(0.1f), "0.1");
    EXPECT_EQ(support::format_float(3.0f), "3");
    EXPECT_EQ(support::debug_float(3.0f), "3.0");
    EXPECT_EQ(support::format_float(16777216.0f), "16777216");
    EXPECT_EQ(support::format_float(std::nanf("")), "NaN");
}

// Supplies debug_form(), which support::debug uses for the type, also inside an optional. The
// label printed is the string given to DebugStruct, not the C++ type name.
struct Meter {
    std::uint8_t numerator;
    std::uint8_t denominator;
    std::string debug_form() const {
        return support::DebugStruct("TimeSignature")
            .field("numerator", numerator)
            .field("denominator", denominator)
            .finish();
    }
};

TEST(DebugForm, RecordsOptionsAndStrings) {
    EXPECT_EQ(support::debug(Meter{3, 16}), "TimeSignature { numerator: 3, denominator: 16 }");
    EXPECT_EQ(support::debug(std::optional<int>(40)), "Some(40)");
    EXPECT_EQ(support::debug(std::optional<int>()), "None");
    EXPECT_EQ(support::debug(std::optional<Meter>(Meter{6, 8})),
              "Some(TimeSignature { numerator: 6, denominator: 8 })");
    // The value inside an optional takes its debug form too, hence 1.0 rather than 1.
    EXPECT_EQ(support::debug(std::optional<double>(1.0)), "Some(1.0)");
    EXPECT_EQ(support::debug(std::string("a\"b\\c\n")), "\"a\\\"b\\\\c\\n\"");
    EXPECT_EQ(support::debug(std::string_view("\x01")), "\"\\u{1}\"");
    EXPECT_EQ(support::DebugStruct("Empty").finish(), "Empty");
    EXPECT_EQ(support::debug(true), "true");
}

// Text a user typed, quoted in a message, cannot drive a terminal or turn the line around.
TEST(DebugForm, EscapesControlsDirectionMarksAndMalformedBytes) {
    // Quoted text comes from debug_string, which also escapes quotes and backslashes; unquoted
    // text comes from escape_controls, which leaves those two alone. The cases sit on the edges of
    // the escaped ranges: U+009F is escaped but U+00A0 is not, U+202E but not U+202F, U+2069 but
    // not U+206A. Bytes that are not valid UTF-8 appear one by one as \xNN.
    struct Case { std::string text, quoted, unquoted; } cases[] = {
        {"plain é ♭ 漢", "\"plain é ♭ 漢\"", "plain é ♭ 漢"},
        {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
        {"\n\r\t", "\"\\n\\r\\t\"", "\\n\\r\\t"},
        {"\x1b[2J\x07\x7f", "\"\\u{1b}[2J\\u{7}\\u{7f}\"", "\\u{1b}[2J\\u{7}\\u{7f}"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\"\\u{80}\\u{9f}\xc2\xa0\"", "\\u{80}\\u{9f}\xc2\xa0"},  // C1; NBSP stays
        {"\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf", "\"\\u{202a}\\u{202e}\xe2\x80\xaf\"", "\\u{202a}\\u{202e}\xe2\x80\xaf"},
        {"\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa", "\"\\u{2066}\\u{2069}\xe2\x81\xaa\"", "\\u{2066}\\u{2069}\xe2\x81\xaa"},
        {"\xff\xc0\xaf\xed\xa0\x80", "\"\\xff\\xc0\\xaf\\xed\\xa0\\x80\"", "\\xff\\xc0\\xaf\\xed\\xa0\\x80"},
        {std::string("a\0b", 3), "\"a\\u{0}b\"", "a\\u{0}b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unquoted);
        EXPECT_EQ(support::debug_string(c.text), c.quoted);
        EXPECT_EQ(support::escape_controls(c.text), c.unquoted);
    }
}

TEST(DisplayForm, PrintsIntegersPlainlyAndSmallIntegersAsNumbers) {
    // The 8-bit integer types are character types in C++, so printing them without a conversion
    // would give a character instead of 200.
    EXPECT_EQ(support::display(std::uint8_t{200}), "200");
    EXPECT_EQ(support::display(std::int8_t{-3}), "-3");
    EXPECT_EQ(support::display(std::uint64_t{18446744073709551615ull}), "18446744073709551615");
    EXPECT_EQ(support::display(48000.0), "48000");
    EXPECT_EQ(support::display(std::string("x")), "x");
}

TEST(InternalError, NamesTheBrokenInvariant) {
    try {
        support::require_invariant(false, "segments are sorted");
        FAIL() << "no throw";
    } catch (const support::InternalError& e) {
        EXPECT_STREQ(e.what(), "internal error: segments are sorted");
    }
    EXPECT_NO_THROW(support::require_invariant(true, "holds"));
}

TEST(AllocationCounter, CountsThisThreadsAllocationsAndFrees) {
    support::testing::AllocationScope scope;
    auto* p = new int(3);
    EXPECT_EQ(scope.allocations(), 1u);
    delete p;
    EXPECT_EQ(scope.frees(), 1u);
    std::vector<int> v;
    v.reserve(10);
    // The total of two is the int and the reserve, so neither the empty vector nor the passing
    // checks in between may allocate.
    EXPECT_EQ(scope.allocations(), 2u);
}

}  // namespace
