/*
 * Converts chord parse errors into bass line errors and compares both the kind and the full text.
 * Root, name, quality and degree errors keep a matching kind, while scale and melody target errors
 * become invalid degrees. One error built without any detail is checked as well.
 */
#include "arranger/accompaniment/playability/bass_line_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arranger {
namespace {

TEST(BassLineError, ChordErrorsKeepTheirTextOrBecomeAnInvalidDegree) {
    using harmony::ChordParseErrorKind;
    struct Case {
        ChordParseErrorKind kind;
        const char* detail;
        BassLineErrorKind expected_kind;
        std::string display;
    };
    // In the last two rows the original text is nested behind the new prefix, so "invalid scale:
    // lydian#9" becomes "invalid degree: invalid scale: lydian#9". An empty detail leaves the
    // trailing space in place.
    const std::vector<Case> cases = {
        {ChordParseErrorKind::InvalidRoot, "H7", BassLineErrorKind::InvalidRoot, "invalid root: H7"},
        {ChordParseErrorKind::InvalidChordName, "", BassLineErrorKind::InvalidChordName,
         "invalid chord name: "},
        {ChordParseErrorKind::UnsupportedQuality, "xyz", BassLineErrorKind::UnsupportedChordQuality,
         "unsupported chord quality: xyz"},
        {ChordParseErrorKind::InvalidDegree, "9", BassLineErrorKind::InvalidDegree,
         "invalid degree: 9"},
        {ChordParseErrorKind::InvalidScale, "lydian#9", BassLineErrorKind::InvalidDegree,
         "invalid degree: invalid scale: lydian#9"},
        {ChordParseErrorKind::InvalidMelodyTargets, "none", BassLineErrorKind::InvalidDegree,
         "invalid degree: invalid melody targets: none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        const auto converted = bass_line_error_from(harmony::make_chord_parse_error(c.kind, c.detail));
        EXPECT_EQ(converted.kind, c.expected_kind);
        EXPECT_EQ(converted.message, c.display);
    }
    EXPECT_EQ(make_bass_line_error(BassLineErrorKind::NoEvents).message,
              "no bass line events generated");
}

}  // namespace
}  // namespace arranger
