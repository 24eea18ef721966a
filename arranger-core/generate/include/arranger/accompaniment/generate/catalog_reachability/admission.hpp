// Catalog bass reachability: whether a composed bass line can be fingered by a bassist at the
// song's tempo and at the practice ceiling, and the line as it will actually be played.
//
//   std::vector<BassEvent> line = ...;
//   auto admitted = check_catalog_bass_reachability(song, kind, line, 240.0f, PlayerBassLimits{});
//   // success: `line` is the realized line; the solution's indices name the written notes
//
// Nothing changes silently: the solver may release notes early, re-finger them or move an
// octave, and any of those that breaks a written contour is refused by name.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "arranger/accompaniment/playability/bass_admission_error.hpp"
#include "arranger/accompaniment/playability/fretboard.hpp"
#include "arranger/events.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"

namespace arranger {

using BassKind = style::BassSourceKind;

// What the player's hands allow, as the generation entries fill it.
struct PlayerBassLimits {
    std::uint16_t release_ms = 32;
    HandLimits electric{30, 60, 8, 18, 4, 12, PickingTechnique::Fingerstyle, true};
    HandLimits acoustic{35, 70, 10, 28, 3, 12, PickingTechnique::Fingerstyle, true};
    std::uint8_t retained_gate_percent = 50;

    bool operator==(const PlayerBassLimits&) const = default;
};

// A synth bass has no hand to check.
struct NotPhysical {
    bool operator==(const NotPhysical&) const = default;
};

// The song-tempo solution, its indices re-pointed at the written line, and the limits it used.
struct BassAdmission {
    FretboardSolution solution;
    HandLimits limits;

    bool operator==(const BassAdmission&) const = default;
};

using BassAdmissionResult = std::expected<std::variant<BassAdmission, NotPhysical>, BassAdmissionError>;

// The hand of the kind (absent for Synth); a Finger line is alternate-picked when every note is
// picked and refused when only some are.
std::expected<std::optional<HandLimits>, BassAdmissionError> bass_hand_limits_for_technique(
    BassKind kind, std::span<const BassEvent> events, const PlayerBassLimits& player);

// Walks the realized line pair by pair (realized note i came from written note
// placements[i].source_index) and names the first written contour a re-pitch broke.
std::expected<void, BassAdmissionError> check_bass_contour(
    std::span<const BassEvent> written, std::span<const BassEvent> realized,
    std::span<const FretboardPlacement> placements);

// Strict search, then (for Legato or Sustain lines) a retry that may move octaves, then the
// release-aware search; `events` becomes the realized line of the search that was accepted.
BassAdmissionResult solve_at_maximum_tempo(const sequencer::Song& song, BassKind kind,
                                           std::vector<BassEvent>& events, float maximum_tempo,
                                           const PlayerBassLimits& player);

// `reference` must equal `line` in everything but durations. On success `line` is replaced by
// the realized line; on any refusal it is left as it was.
BassAdmissionResult admit_catalog_bass_reachability(const sequencer::Song& song, BassKind kind,
                                                    std::vector<BassEvent>& line,
                                                    std::span<const BassEvent> reference,
                                                    float maximum_tempo,
                                                    const PlayerBassLimits& player);

// The same with a copy of the line as its own reference.
BassAdmissionResult check_catalog_bass_reachability(const sequencer::Song& song, BassKind kind,
                                                    std::vector<BassEvent>& line,
                                                    float maximum_tempo,
                                                    const PlayerBassLimits& player);

}  // namespace arranger
