/*
 * Builds the values that describe a refused bass admission. Each factory writes the whole display
 * text at once and, where the refusal has details, also stores them in typed fields, so a caller
 * can inspect them without parsing the text. Small switch functions turn enum values into the
 * words used in those texts, and a nested fretboard error is quoted in the message before it is
 * moved into the result. The last function flattens a finished refusal into invalid generation
 * options for callers that report through GenerationError.
 */
#include "arranger/accompaniment/playability/bass_admission_error.hpp"

#include <utility>

#include <fmt/format.h>

namespace arranger {
namespace {

std::string_view relation_text(ContourRelation relation) {
    switch (relation) {
        case ContourRelation::WrittenOctave: return "the written octave interval";
        case ContourRelation::BoundedPassingMotion: return "the bounded written passing motion";
        case ContourRelation::ApproachResolution: return "an approach resolving within two semitones";
    }
    // Reached only by a value that matches no enumerator, such as a bad cast. Because the switch
    // has no default, compilers can warn when a new relation lacks its text.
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

BassAdmissionError BassAdmissionError::mixed_finger_and_pick() {
    return {BassAdmissionErrorKind::MixedFingerAndPick,
            "finger bass mixes sampled finger and pick attacks; an explicit technique-change "
            "policy is required"};
}

BassAdmissionError BassAdmissionError::reference_changes_score(std::uint64_t index) {
    return {.kind = BassAdmissionErrorKind::ReferenceChangesScore,
            .message = fmt::format(
                "maximum-tempo bass reference changes the written score at input event {}", index),
            .index = index};
}

BassAdmissionError BassAdmissionError::realization_removes_note() {
    return {BassAdmissionErrorKind::RealizationRemovesNote,
            "active-tempo realization would remove an already selected maximum-tempo note"};
}

BassAdmissionError BassAdmissionError::contour_not_retained(std::uint64_t earlier,
                                                            std::uint64_t later,
                                                            ContourRelation relation,
                                                            std::int64_t proposed_interval,
                                                            std::optional<FretboardError> retry) {
    // The text must be formatted before the return, which moves retry away. With notes 3 and 4,
    // WrittenOctave, interval 5 and no retry it ends "must retain the written octave interval,
    // proposed interval is 5; exact-register retry: None".
    std::string message = fmt::format(
        "catalog bass contour {}->{} must retain {}, proposed interval is {}; exact-register "
        "retry: {}",
        earlier, later, relation_text(relation), proposed_interval,
        retry ? "Some(" + retry->debug_form() + ")" : std::string("None"));
    return {.kind = BassAdmissionErrorKind::ContourNotRetained,
            .message = std::move(message),
            .earlier = earlier,
            .later = later,
            .relation = relation,
            .proposed_interval = proposed_interval,
            .retry = std::move(retry)};
}

BassAdmissionError BassAdmissionError::catalog_unreachable(style::BassSourceKind source,
                                                           PickingTechnique picking,
                                                           std::optional<FretboardError> error) {
    // Without a nested error the text stops right after "not reachable: ".
    // catalog_unreachable_because relies on that open ending.
    std::string message = fmt::format("catalog {} bass ({}) is not reachable: {}",
                                      bass_source_kind_name(source),
                                      picking_technique_name(picking),
                                      error ? error->message : std::string());
    return {.kind = BassAdmissionErrorKind::CatalogUnreachable,
            .message = std::move(message),
            .source = source,
            .picking = picking,
            .error = std::move(error)};
}

BassAdmissionError BassAdmissionError::catalog_unreachable_because(style::BassSourceKind source,
                                                                   PickingTechnique picking,
                                                                   std::string reason) {
    BassAdmissionError error = catalog_unreachable(source, picking, std::nullopt);
    // Completes the open ending left by the nullopt call. The append has to come before the move
    // below, which empties the parameter's claim on its text.
    error.message += reason;
    error.reason = std::move(reason);
    return error;
}

GenerationError bass_admission_generation_error(const BassAdmissionError& error,
                                                std::string_view style_id) {
    // Only the message survives, prefixed with the style id; the kind, indexes and nested
    // fretboard error are dropped. Code that branches on them has to do so before this conversion.
    return invalid_generation_options(fmt::format("style {} chart bass admission failed: {}",
                                                  style_id, error.message));
}

}  // namespace arranger
