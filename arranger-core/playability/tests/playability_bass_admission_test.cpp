/*
 * Pins the exact text of bass admission errors, their conversion into a generation error and the
 * debug forms of fretboard errors. The pieces nest: a fretboard error can sit inside an admission
 * error, and the conversion wraps an admission error with the style name and a general prefix. A
 * changed word at an inner level therefore breaks expectations at the outer ones too.
 */
#include "arranger/accompaniment/playability/bass_admission_error.hpp"

#include <gtest/gtest.h>

namespace arranger {
namespace {

TEST(BassAdmissionError, DisplaysEveryVariant) {
    // This one error appears in two renderings below: the contour case prints its debug form
    // inside Some(...), while the catalog case prints its display sentence.
    const FretboardError unreachable = FretboardError::required_note_unreachable(5, 1920);
    // Without a retry error the text ends in None; the relation picks the phrase after "must
    // retain".
    const auto contour = BassAdmissionError::contour_not_retained(
        3, 4, ContourRelation::BoundedPassingMotion, -17, std::nullopt);
    const auto contour_retried = BassAdmissionError::contour_not_retained(
        3, 4, ContourRelation::ApproachResolution, -17, unreachable);
    const auto reference = BassAdmissionError::reference_changes_score(12);
    const auto catalog = BassAdmissionError::catalog_unreachable(
        style::BassSourceKind::Acoustic, PickingTechnique::Fingerstyle, unreachable);
    const auto realization = BassAdmissionError::realization_removes_note();
    struct Case {
        BassAdmissionError error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {BassAdmissionError::mixed_finger_and_pick(),
         "finger bass mixes sampled finger and pick attacks; an explicit technique-change policy "
         "is required"},
        {reference, "maximum-tempo bass reference changes the written score at input event 12"},
        {realization,
         "active-tempo realization would remove an already selected maximum-tempo note"},
        {contour,
         "catalog bass contour 3->4 must retain the bounded written passing motion, proposed "
         "interval is -17; exact-register retry: None"},
        {contour_retried,
         "catalog bass contour 3->4 must retain an approach resolving within two semitones, "
         "proposed interval is -17; exact-register retry: Some(RequiredNoteUnreachable { index: "
         "5, start_tick: 1920 })"},
        {catalog,
         "catalog Acoustic bass (Fingerstyle) is not reachable: required bass event 5 at tick "
         "1920 has no reachable fingering under this policy"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt::format("{}", c.error), c.text);
}

TEST(BassAdmissionError, BecomesAnInvalidOptionsGenerationError) {
    std::expected<int, BassAdmissionError> ok = 7;
    // A success passes through with its value, and the style name plays no part.
    EXPECT_EQ(bass_admission_error_to_message(ok, "pop-rock"), 7);
    std::expected<int, BassAdmissionError> failed =
        std::unexpected(BassAdmissionError::mixed_finger_and_pick());
    auto converted = bass_admission_error_to_message(failed, "pop-rock");
    // Stops the test before error() is read, which is undefined on an expected that holds a value.
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().kind, GenerationErrorKind::InvalidOptions);
    EXPECT_EQ(converted.error().message,
              "invalid generation options: style pop-rock chart bass admission failed: finger bass "
              "mixes sampled finger and pick attacks; an explicit technique-change policy is "
              "required");
}

TEST(FretboardError, DebugFormsNameTheVariant) {
    const auto articulation = FretboardError::unsupported_articulation(
        2, BassTechnique::Slap, PickingTechnique::AlternatePick);
    EXPECT_EQ(articulation.debug_form(),
              "UnsupportedArticulation { index: 2, articulation: Slap, mode: AlternatePick }");
    EXPECT_EQ(FretboardError::unsupported_pitch(4).debug_form(), "UnsupportedPitch { index: 4 }");
    EXPECT_EQ(FretboardError::too_many_events().debug_form(), "TooManyEvents");
    // Quotes inside the detail come out escaped, so the end of the quoted text stays unambiguous.
    EXPECT_EQ(FretboardError::invalid_timeline("event 1 \"x\"").debug_form(),
              "InvalidTimeline(\"event 1 \\\"x\\\"\")");
}

}  // namespace
}  // namespace arranger
