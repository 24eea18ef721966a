// BassAdmissionError: why the catalog bass reachability check refused a bass group, with its
// display texts, and the conversion the chart-meter composition applies to it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/accompaniment/playability/fretboard.hpp"
#include "arranger/style/manifest.hpp"
#include "support/error.hpp"

namespace arranger {

enum class BassAdmissionErrorKind : std::uint8_t {
    MixedFingerAndPick,      // a finger bass group mixes finger and pick attacks
    ReferenceChangesScore,   // the maximum-tempo reference changes input event `index`
    RealizationRemovesNote,  // the active-tempo solve would remove a selected note
    ContourNotRetained,      // a re-pitched note breaks a written contour relation
    CatalogUnreachable,      // the group has no fingering under its hand limits
};

// The written relation a contour check keeps.
enum class ContourRelation : std::uint8_t {
    WrittenOctave,
    BoundedPassingMotion,
    ApproachResolution,
};

struct BassAdmissionError {
    BassAdmissionErrorKind kind;
    std::string message;               // the full display text
    std::uint64_t index = 0;           // ReferenceChangesScore: the input event
    std::uint64_t earlier = 0;         // ContourNotRetained: the two notes' indices
    std::uint64_t later = 0;
    ContourRelation relation = ContourRelation::WrittenOctave;
    std::int64_t proposed_interval = 0;          // semitones
    std::optional<FretboardError> retry{};       // outcome of the exact-register retry
    style::BassSourceKind source = style::BassSourceKind::Finger;  // CatalogUnreachable
    PickingTechnique picking = PickingTechnique::Fingerstyle;
    std::optional<FretboardError> error{};       // CatalogUnreachable: the solver's refusal
    std::string reason{};  // CatalogUnreachable without a solver refusal: the plain cause

    bool operator==(const BassAdmissionError&) const = default;

    static BassAdmissionError mixed_finger_and_pick();
    static BassAdmissionError reference_changes_score(std::uint64_t index);
    static BassAdmissionError realization_removes_note();
    static BassAdmissionError contour_not_retained(std::uint64_t earlier, std::uint64_t later,
                                                   ContourRelation relation,
                                                   std::int64_t proposed_interval,
                                                   std::optional<FretboardError> retry);
    static BassAdmissionError catalog_unreachable(style::BassSourceKind source,
                                                  PickingTechnique picking,
                                                  std::optional<FretboardError> error);
    // Not reachable for a cause outside the solver (the planning tempo), told in plain text.
    static BassAdmissionError catalog_unreachable_because(style::BassSourceKind source,
                                                          PickingTechnique picking,
                                                          std::string reason);
};

inline constexpr std::string_view kPlanningTempoText =
    "maximum planning tempo must cover the active clock and be at most 320 BPM";

std::string_view bass_source_kind_name(style::BassSourceKind kind);

// "style {} chart bass admission failed: {}" as invalid generation options.
GenerationError bass_admission_generation_error(const BassAdmissionError& error,
                                                std::string_view style_id);

// The same result, a bass admission failure becoming the generation error above.
template <typename T>
std::expected<T, GenerationError> bass_admission_error_to_message(
    std::expected<T, BassAdmissionError> result, std::string_view style_id) {
    if (!result) return std::unexpected(bass_admission_generation_error(result.error(), style_id));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace arranger
