// The description fields: always zero-terminated, cut rather than overflowed, and never
// splitting a character's UTF-16 pair.
#include <gtest/gtest.h>

#include <string>

#include "player_kit/vst/text.hpp"

namespace player_kit::vst {
namespace {

// Checks the two copies of UTF-8 text into fixed-size fields, one of bytes and one of UTF-16
// units. Each table row first fills its field with 'x', so a zero found afterwards must have been
// written by the copy. Both tests compare the kept text and then the rest of the field, which has
// to be zero.
TEST(CopyUtf8Field, KeepsAtMostSizeMinusOneBytesAndClearsTheRest) {
    struct Case {
        std::string text;
        std::string kept;
    };
    const Case cases[] = {
        {"", ""}, {"abc", "abc"}, {"abcdefg", "abcdefg"} /* size - 1 */, {"abcdefgh", "abcdefg"}, {"abcdefghijk", "abcdefg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char field[8];
        std::fill(std::begin(field), std::end(field), 'x');
        copy_utf8_field(c.text, field);
        EXPECT_EQ(std::string(field), c.kept);
        for (std::size_t i = c.kept.size(); i < sizeof field; ++i) EXPECT_EQ(field[i], 0) << i;
    }
}

TEST(CopyUtf16Field, WritesWholeCharactersBeforeTheLastUnit) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t capacity;
        std::u16string written;
    };
    // U+1F3B8 takes two units. In a field of 3 it fills units 0 and 1 and leaves unit 2 for the
    // zero; after an 'a' it would need unit 2 itself, so it is dropped whole.
    const Case cases[] = {
        {"fits", "MIDI", 8, u"MIDI"},
        {"cut before the last unit", "Stereo", 4, u"Ste"},
        {"a pair alone in two units", "\xF0\x9F\x8E\xB8", 2, u""},
        {"a pair in three units", "\xF0\x9F\x8E\xB8", 3, u"\U0001F3B8"},
        {"a pair that would reach the last unit", "a\xF0\x9F\x8E\xB8", 3, u"a"},
        {"two-byte and three-byte characters", "\xC3\xA9\xE2\x80\x93", 8, u"\u00E9\u2013"},
        {"a stray byte", "a\xFF" "b", 8, u"a\uFFFDb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char16_t field[8];
        std::fill(std::begin(field), std::end(field), u'x');
        EXPECT_EQ(copy_utf16_field(c.text, field, c.capacity), c.written.size());
        EXPECT_EQ(std::u16string(field, c.written.size()), c.written);
        for (std::size_t i = c.written.size(); i < c.capacity; ++i) EXPECT_EQ(field[i], 0) << i;
        // The array has 8 units, so field[c.capacity] exists just for the smaller capacities.
        if (c.capacity < 8) {
            EXPECT_EQ(field[c.capacity], u'x');  // nothing beyond the field
        }
    }
}

}  // namespace
}  // namespace player_kit::vst
