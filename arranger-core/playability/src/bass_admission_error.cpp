#include "arranger/accompaniment/playability/bass_admission_error.hpp"

#include <fmt/format.h>

namespace arranger {
namespace {

std::string_view relation_text(ContourRelation relation) {
    switch (relation) {
        case ContourRelation::WrittenOctave: return "the written octave interval";
        case ContourRelation::BoundedPassingMotion: return "the bounded written passing motion";
        case ContourRelation::ApproachResolution: return "an approach resolving within two semitones";
    }
    return "an unknown relation";
}

}  // namespace

std::string_view bass_source_kind_name(style::BassSourceKind kind) {
    switch (kind) {
        case style::BassSourceKind::Acoustic: return "Acoustic";
        case style::BassSourceKind::Finger: return "Finger";
        case style::BassSourceKind::Pick: return "Pick";
        case style::BassSourceKind::Synth: return "Synth";
    }
    return "Unknown";
}

std::string fmt_bass_admission_error(const BassAdmissionError& error) {
    switch (error.kind) {
        case BassAdmissionErrorKind::MixedFingerAndPick:
            return "finger bass mixes sampled finger and pick attacks; an explicit technique-change "
                   "policy is required";
        case BassAdmissionErrorKind::ReferenceChangesScore:
            return fmt::format(
                "maximum-tempo bass reference changes the written score at input event {}",
                error.index);
        case BassAdmissionErrorKind::RealizationRemovesNote:
            return "active-tempo realization would remove an already selected maximum-tempo note";
        case BassAdmissionErrorKind::ContourNotRetained:
            return fmt::format(
                "catalog bass contour {}->{} must retain {}, proposed interval is {}; exact-register "
                "retry: {}",
                error.earlier, error.later, relation_text(error.relation), error.proposed_interval,
                error.retry ? "Some(" + error.retry->debug_form() + ")" : std::string("None"));
        case BassAdmissionErrorKind::CatalogUnreachable:
            return fmt::format("catalog {} bass ({}) is not reachable: {}",
                               bass_source_kind_name(error.source),
                               picking_technique_name(error.picking),
                               error.error ? fmt_fretboard_error(*error.error) : std::string());
    }
    return "unknown bass admission error";
}

GenerationError bass_admission_generation_error(const BassAdmissionError& error,
                                                std::string_view style_id) {
    return invalid_generation_options(fmt::format("style {} chart bass admission failed: {}",
                                                  style_id, fmt_bass_admission_error(error)));
}

}  // namespace arranger
