// Notes and touch: the accepted gestures of the physical witness pass become the source's notes
// and gestures. Each struck string gets its own onset along the sweep, a release (gate) that
// follows the style's gate length, the comping instructions, the chord-change deadline and the
// next attack on the same string, and a velocity from a seeded touch model. A gate that cannot
// keep the declared minimum is an error naming the string's attack tick, and appends nothing.
//
//   auto pass = plan_physical_gestures(source, lists);
//   write_catalog_notes(source, pass->gestures, std::nullopt);
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "arranger/errors.hpp"
#include "arranger/guitar_records.hpp"
#include "arranger/strum/catalog_strokes.hpp"
#include "arranger/strum/physical.hpp"

namespace arranger {

// Percent of the distance to the next gesture a string rings, by strum pattern; also the Shot
// length in percent of a quarter note.
std::uint8_t gate_percent(std::uint8_t strum_pattern);

// Fingerstyle gate cap of a style in percent of a quarter note, when it has one.
std::optional<std::uint64_t> fingerstyle_gate_cap_percent(const GuitarSetup& setup,
                                                          const CatalogStroke& stroke);

// Velocity 1..=127 of the string at `index` in the gesture's striking order.
std::uint8_t touch_velocity(const GuitarSetup& setup, const GuitarVoicing& voicing,
                            const PlannedGesture& gesture, std::size_t index);

// `stroke_lists` (one per voicing) are given when a controls lane cut the strokes: a gate then
// also ends at the next authored stroke of its voicing.
std::expected<void, GuitarPlanError> write_catalog_notes(
    CapturedGuitarSource& source, std::span<const PlannedGesture> gestures,
    std::optional<std::span<const std::vector<CatalogStroke>>> stroke_lists);

}  // namespace arranger
