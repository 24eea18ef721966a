/*
 * Checks UTF-8 trimming, decoding, counting and validation, then UTF-16 to UTF-8 conversion. Most
 * tests walk a table whose rows pair an input with the expected answer, with malformed input
 * beside well-formed text. The UTF-8 functions tolerate bad bytes or report them, while the UTF-16
 * conversion refuses the whole input.
 */
#include "support/unicode_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(UnicodeText, TrimsWhiteSpaceCharactersAndNothingElse) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // The overlong row C0 A0 carries the payload bits of U+0020, so a decoder without an overlong
    // check would trim it as a space.
    const std::vector<Case> cases = {
        {"Am7", "Am7"},
        {"  Am7\t\n", "Am7"},
        {"\u00A0\u2003C\u3000", "C"},
        {"\u2028\u205F", ""},
        {"", ""},
        {" a b ", "a b"},
        {"\u200B x", "\u200B x"},        // zero-width space is not White_Space
        {"\xC2 x \xC2", "\xC2 x \xC2"},  // stray lead bytes are not space
        {"\xC0\xA0x", "\xC0\xA0x"},      // an overlong space is malformed, not space
        {"x\xE2\x80", "x\xE2\x80"},      // a cut-off sequence at the end stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(support::trim_unicode_space(c.text), c.trimmed);
        // Text counts as blank exactly when trimming leaves nothing, so the empty string is blank
        // too.
        EXPECT_EQ(support::is_blank(c.text), c.trimmed.empty());
    }
}

TEST(UnicodeText, DecodesAndCountsScalarValuesWithMalformedBytesAsOne) {
    EXPECT_EQ(support::count_scalar_values("abc"), 3u);
    EXPECT_EQ(support::count_scalar_values("\u266D\U0001F3B8"), 2u);
    // FF counts as one. ED A0 80 would encode a surrogate, so its three bytes are counted singly,
    // giving 1 + 3 = 4.
    EXPECT_EQ(support::count_scalar_values("\xFF\xED\xA0\x80"), 4u);  // stray byte, then a surrogate
    // Offset 1 steps over the one-byte 'B' and lands on the lead byte of a three-byte sequence.
    const auto flat = support::decode_utf8_at("B\u266D", 1);
    EXPECT_TRUE(flat.valid);
    EXPECT_EQ(flat.code_point, U'\u266D');
    EXPECT_EQ(flat.length, 3u);
    // E2 announces three bytes but only two are there. A length of 1 moves a caller past the lead
    // byte alone, so 99 is then judged separately.
    const auto bad = support::decode_utf8_at("\xE2\x99", 0);
    EXPECT_FALSE(bad.valid);
    EXPECT_EQ(bad.code_point, U'\uFFFD');
    EXPECT_EQ(bad.length, 1u);
}

}  // namespace

TEST(UnicodeText, ValidAndCleanTextChecks) {
    // Clean is the stricter check: control characters, even a tab, leave text valid but not clean,
    // and the malformed rows fail both.
    struct Case { std::string_view text; bool valid; bool clean; };
    const Case cases[] = {
        {"", true, true},
        {"Crystal Studio Clean", true, true},
        {"caf\xC3\xA9 \xE5\x90\x89", true, true},
        {"tab\there", true, false},          // C0 control
        {"c1 \xC2\x85 next line", true, false},  // C1 control (U+0085)
        {"del \x7F", true, false},
        {"\xC0\xAF", false, false},          // overlong '/'
        {"\xED\xA0\x80", false, false},      // surrogate
        {"cut \xE5\x90", false, false},      // truncated sequence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(support::is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(support::is_clean_text(c.text), c.clean);
    }
}

TEST(UnicodeText, Utf16DecodesPairsAndRefusesLoneSurrogates) {
    // An empty optional means refusal, which keeps it distinct from the empty string that empty
    // input converts to.
    struct Case { std::u16string_view units; std::optional<std::string> text; };
    // U+1F3B8 is stored as the pair D83C DFB8: 0x10000 + (0x3C << 10) + 0x3B8 = 0x1F3B8. Half of
    // such a pair names no character, so the last three rows are refused.
    const Case cases[] = {
        {u"", std::string()},
        {u"42 %", std::string("42 %")},
        {u"caf\u00E9 \u2013", std::string("caf\xC3\xA9 \xE2\x80\x93")},
        {u"\U0001F3B8", std::string("\xF0\x9F\x8E\xB8")},
        {std::u16string_view(u"\xD83C", 1), std::nullopt},             // high surrogate at the end
        {std::u16string_view(u"\xD83C" u"a", 2), std::nullopt},        // high surrogate, no low
        {std::u16string_view(u"\xDF38" u"a", 2), std::nullopt},        // low surrogate alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units.size());
        EXPECT_EQ(support::decode_utf16(c.units), c.text);
    }
}
