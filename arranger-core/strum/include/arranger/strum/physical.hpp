// The physical witness pass: strokes become gestures a real right hand and fretting hand can
// play, voicing by voicing. Each gesture is bounded by the next chord change (less the fretting
// hand's preparation) and the next explicit silence, and must leave room for pick travel, the
// minimum hold and same-string recovery. An optional stroke that does not fit is omitted and
// recorded as a role yield; a chord entry that cannot fit is an error naming its tick.
//
//   auto pass = plan_physical_gestures(source, stroke_lists);  // then write_catalog_notes
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "arranger/errors.hpp"
#include "arranger/guitar_records.hpp"
#include "arranger/strum/catalog_strokes.hpp"
#include "arranger/strum/figures.hpp"

namespace arranger {

inline constexpr std::uint64_t kMaxGuitarNotes = 65536;
inline constexpr double kRepluckGapMs = 10.0;

// Per string, lowest first: the tick of its last attack, absent until struck.
using StringStates = std::array<std::optional<std::uint64_t>, 6>;

struct PlannedGesture {
    StringStates saved_state{};        // the string states before this gesture
    std::vector<StringEntry> strings;  // in striking order
    CatalogStroke stroke;              // its tick possibly moved later
    std::uint64_t voicing = 0;
    std::uint64_t deadline = 0;  // every string released by then

    bool operator==(const PlannedGesture&) const = default;
};

struct PhysicalPass {
    std::vector<PlannedGesture> gestures;  // in time order
    std::vector<RoleYield> role_yields;    // in the order they happened

    bool operator==(const PhysicalPass&) const = default;
};

// Hand timing of the first setup in ticks at the planning ceiling.
struct HandTicks {
    std::uint64_t sweep = 0;
    std::uint64_t gate = 0;
    std::uint64_t repluck_gap = 0;
    std::uint64_t pick_recovery = 0;
    std::uint64_t pick_return = 0;

    bool operator==(const HandTicks&) const = default;
};

HandTicks hand_ticks(const GuitarSetup& setup, std::uint16_t ticks_per_quarter);

bool gesture_fits(const PlannedGesture* previous, const StringStates& states,
                  const PlannedGesture& candidate, const HandTicks& hand);

// One stroke list per voicing, by index.
std::expected<PhysicalPass, GuitarPlanError> plan_physical_gestures(
    const CapturedGuitarSource& source, std::span<const std::vector<CatalogStroke>> stroke_lists);

}  // namespace arranger
