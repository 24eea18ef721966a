// The stroke cells of one catalog bar for a guitar setup: the style's strum row (or its strum
// pattern's for a custom style) as the playing mode reads it, and the mapping of a cell's kind
// and position onto what the stroke strikes.
//
//   auto cells = catalog_stroke_cells(setup);
//   auto [kind, position] = map_cell_articulation(setup, cell.kind, cell.position);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arranger/guitar_records.hpp"
#include "arranger/style/stroke_cell.hpp"

namespace arranger {

using style::StrokeCell;

// The playing mode of a setup, or nothing for mode none (8 and above).
std::optional<std::uint8_t> playing_mode_of(const GuitarSetup& setup);
// Modes 0..=5 are their own class; 6 reads as 4 and 7 as 5.
std::uint8_t playing_mode_class(std::uint8_t mode);

struct CellArticulation {
    std::uint8_t kind = 0;
    std::uint8_t position = 0;

    bool operator==(const CellArticulation&) const = default;
};

// Strum pattern 0..=26: the strum row of the style that pattern stands for.
std::span<const StrokeCell> custom_pattern_cells(std::uint8_t pattern);
std::vector<StrokeCell> catalog_stroke_cells(const GuitarSetup& setup);
CellArticulation map_cell_articulation(const GuitarSetup& setup, std::uint8_t kind,
                                       std::uint8_t position);

}  // namespace arranger
