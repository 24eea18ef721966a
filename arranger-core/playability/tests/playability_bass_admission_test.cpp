#include "arranger/accompaniment/playability/bass_admission_error.hpp"

#include <gtest/gtest.h>

namespace arranger {
namespace {

TEST(BassAdmissionError, DisplaysEveryVariant) {
    FretboardError unreachable{FretboardErrorKind::RequiredNoteUnreachable, {}, 5};
    unreachable.start_tick = 1920;
    BassAdmissionError contour;
    contour.kind = BassAdmissionErrorKind::ContourNotRetained;
    contour.earlier = 3;
    contour.later = 4;
    contour.relation = ContourRelation::BoundedPassingMotion;
    contour.proposed_interval = -17;
    BassAdmissionError contour_retried = contour;
    contour_retried.relation = ContourRelation::ApproachResolution;
    contour_retried.retry = unreachable;
    BassAdmissionError reference;
    reference.kind = BassAdmissionErrorKind::ReferenceChangesScore;
    reference.index = 12;
    BassAdmissionError catalog;
    catalog.kind = BassAdmissionErrorKind::CatalogUnreachable;
    catalog.source = style::BassSourceKind::Acoustic;
    catalog.error = unreachable;
    BassAdmissionError realization;
    realization.kind = BassAdmissionErrorKind::RealizationRemovesNote;
    struct Case {
        BassAdmissionError error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {BassAdmissionError{},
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
    for (const auto& c : cases) EXPECT_EQ(fmt_bass_admission_error(c.error), c.text);
}

TEST(BassAdmissionError, BecomesAnInvalidOptionsGenerationError) {
    std::expected<int, BassAdmissionError> ok = 7;
    EXPECT_EQ(bass_admission_error_to_message(ok, "pop-rock"), 7);
    std::expected<int, BassAdmissionError> failed = std::unexpected(BassAdmissionError{});
    auto converted = bass_admission_error_to_message(failed, "pop-rock");
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().kind, GenerationErrorKind::InvalidOptions);
    EXPECT_EQ(converted.error().message,
              "invalid generation options: style pop-rock chart bass admission failed: finger bass "
              "mixes sampled finger and pick attacks; an explicit technique-change policy is "
              "required");
}

TEST(FretboardError, DebugFormsNameTheVariant) {
    FretboardError articulation{FretboardErrorKind::UnsupportedArticulation, {}, 2};
    articulation.articulation = BassTechnique::Slap;
    articulation.mode = PickingTechnique::AlternatePick;
    EXPECT_EQ(articulation.debug_form(),
              "UnsupportedArticulation { index: 2, articulation: Slap, mode: AlternatePick }");
    EXPECT_EQ((FretboardError{FretboardErrorKind::UnsupportedPitch, {}, 4}).debug_form(),
              "UnsupportedPitch { index: 4 }");
    EXPECT_EQ((FretboardError{FretboardErrorKind::TooManyEvents, {}}).debug_form(), "TooManyEvents");
    EXPECT_EQ((FretboardError{FretboardErrorKind::InvalidTimeline, "event 1 \"x\""}).debug_form(),
              "InvalidTimeline(\"event 1 \\\"x\\\"\")");
}

}  // namespace
}  // namespace arranger
