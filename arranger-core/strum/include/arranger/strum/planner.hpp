// The planner's entries: a section's chart and style become one physically admitted strummed
// guitar source. The native catalog score serves every built-in style (chart pulse, ALT TIME
// reading, playing modes and comping lanes); the strum plan is the older road of plain 4/4 strum
// families. Both check everything up front, plan, admit the result and verify its stored witness
// before returning it; any failure returns the first error and no partial source.
//
//   auto source = build_native_catalog_score(song, manifest, input, alt_time, std::nullopt, 0, 2);
//   auto legacy = build_strum_plan(song, manifest, input);   // declared in arranger/services.hpp
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arranger/errors.hpp"
#include "arranger/guitar_records.hpp"
#include "arranger/services.hpp"
#include "arranger/strum/catalog_strokes.hpp"
#include "arranger/strum/spans.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// The harmony re-cut at the comping instruction boundaries, so every strike an instruction asks
// for opens a chord entry of its own.
struct ControlLane {
    sequencer::Song song;  // only its comping Silence instructions; the projected chord entries
    std::vector<InstructionSpan> spans;  // every comping instruction, all kinds
    std::map<std::string, std::string> authored_ids;  // projected chord id -> authored chord id

    bool operator==(const ControlLane&) const = default;
};

inline constexpr std::uint64_t kMaxLaneEntries = 4096;

std::expected<ControlLane, GuitarPlanError> project_control_lane(const sequencer::Song& song);

// With a chart pulse (kind 0 even eighths, 1 triplet): plans through a controls lane when the
// chart has comping instructions other than Silence, always at metric interpretation 0.
std::expected<CapturedGuitarSource, GuitarPlanError> build_catalog_guitar_score(
    const sequencer::Song& song, const style::StyleManifest& manifest,
    const StrumPlannerInput& input, std::uint32_t pulse_revision, std::uint8_t pulse_kind);

// `metric_interpretation` is the ALT TIME reading 0..=2; pulse kind 2 means none (its revision
// is then carried but never compared).
std::expected<CapturedGuitarSource, GuitarPlanError> build_native_catalog_score(
    const sequencer::Song& song, const style::StyleManifest& manifest,
    const StrumPlannerInput& input, std::uint8_t metric_interpretation,
    const std::optional<ControlLane>& lane, std::uint32_t pulse_revision,
    std::uint8_t pulse_kind);

// The route search's anchor per harmonic chord: its first stroke, or its start when it has none.
std::vector<std::uint64_t> catalog_route_anchors(const sequencer::Song& song,
                                                 std::span<const std::vector<CatalogStroke>> lists);

// What the strum plan hands its stroke planner: every tick length already at the ceiling.
struct StrumPlanParams {
    const sequencer::Song* song = nullptr;
    std::uint64_t minimum_gate_ticks = 0;
    std::uint64_t guard_ticks = 0;  // ten milliseconds
    float ceiling_bpm = 0.0f;
    std::uint8_t family = 0;
};

// Appends preparation rests, role yields, notes and gestures to a shell that holds its one setup,
// the route and the rest ranges.
std::expected<void, GuitarPlanError> plan_strums(CapturedGuitarSource& source,
                                                 const StrumPlanParams& params);

}  // namespace arranger
