/*
 * Pins down which strings new_style_id accepts, how the resulting ids compare, and the exact
 * wording of a StyleRegistryError. The first two tests build ids and look at either the stored
 * text or the error that comes back instead of an id. The last test builds errors through their
 * named factories and compares two renderings of each: the fmt output and the debug form.
 */
#include <gtest/gtest.h>

#include <string>

#include "arranger/style/registry_error.hpp"
#include "arranger/style/style_id.hpp"

namespace arranger::style {
namespace {

TEST(StyleId, AcceptsOnlyLowercaseAsciiIdsOfOneTo64Bytes) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The 64- and 65-byte rows sit on either side of the length limit. A digit, '-' or '.' is
    // refused only as the first byte, since "pop.rock_2-b" holds all three further in. The last
    // row passes an explicit length of 4 so that the NUL and the 'p' after it stay in the string.
    const Case cases[] = {
        {"a", true},
        {"pop.rock_2-b", true},
        {std::string(64, 'z'), true},
        {"", false},
        {std::string(65, 'z'), false},
        {"1pop", false},
        {"-pop", false},
        {".pop", false},
        {"Pop", false},
        {"pop rock", false},
        {"pop/rock", false},
        {"caf\xC3\xA9", false},  // non-ASCII letter
        {std::string("po\0p", 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto id = new_style_id(c.text);
        // ASSERT leaves the test on a mismatch, because the branches below read the value or the
        // error according to c.valid and must not touch the one that is absent.
        ASSERT_EQ(id.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(id->text(), c.text);
        } else {
            EXPECT_EQ(id.error().kind, StyleRegistryErrorKind::InvalidStyleId);
            EXPECT_EQ(id.error().text, c.text);
        }
    }
}

TEST(StyleId, ComparesAndOrdersByBytes) {
    const StyleId pop = *new_style_id("pop");
    const StyleId pop_rock = *new_style_id("pop-rock");
    EXPECT_EQ(pop, *new_style_id("pop"));
    // "pop" is a prefix of "pop-rock", and the shorter string sorts first.
    EXPECT_LT(pop, pop_rock);
    EXPECT_LT(*new_style_id("pop-rock"), *new_style_id("pop.rock"));  // '-' 0x2D < '.' 0x2E
    EXPECT_EQ(pop.debug_form(), "StyleId(\"pop\")");
}

TEST(StyleRegistryError, DisplaysAndDebugsEveryVariant) {
    struct Case {
        StyleRegistryError error;
        std::string display;
        std::string debug;
    };
    // Ids inside the duplicate and unknown errors show up as a nested StyleId("...") in the debug
    // form, while the invalid id appears as a bare quoted string.
    const Case cases[] = {
        {StyleRegistryError::invalid_style_id("Pop"),
         "invalid style id `Pop`; use 1..=64 UTF-8 bytes of lowercase ASCII letters, digits, '.', "
         "'_' or '-'",
         "InvalidStyleId(\"Pop\")"},
        {StyleRegistryError::unsupported_schema_version(3, 2),
         "unsupported style manifest schema version 3; maximum supported is 2",
         "UnsupportedSchemaVersion { found: 3, supported: 2 }"},
        {StyleRegistryError::unsupported_timbre_schema_version(2, 1),
         "unsupported style timbre schema version 2; maximum supported is 1",
         "UnsupportedTimbreSchemaVersion { found: 2, supported: 1 }"},
        {StyleRegistryError::invalid_manifest("metadata.displayName cannot be blank"),
         "invalid style manifest: metadata.displayName cannot be blank",
         "InvalidManifest(\"metadata.displayName cannot be blank\")"},
        {StyleRegistryError::duplicate_style_id("pop"), "style id `pop` is already registered",
         "DuplicateStyleId(StyleId(\"pop\"))"},
        {StyleRegistryError::unknown_style_id("xyz"), "unknown style id `xyz`",
         "UnknownStyleId(StyleId(\"xyz\"))"},
        {StyleRegistryError::invalid_json("expected value at line 1 column 1"),
         "style manifest JSON is invalid: expected value at line 1 column 1",
         "InvalidJson(\"expected value at line 1 column 1\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(fmt::format("{}", c.error), c.display);
        EXPECT_EQ(c.error.debug_form(), c.debug);
    }
}

}  // namespace
}  // namespace arranger::style
