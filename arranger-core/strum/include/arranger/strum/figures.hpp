// Picked and figured playing: the phrasing vocabulary of a setup, the figure cells of a bar
// (seeded variant, or an authored override of some styles), which strokes ring to their release,
// which struck strings form an admitted figure, and the strings a stroke strikes on a voicing.
//
//   auto cells = bar_figure_cells_or_default(setup, bar);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arranger/guitar_records.hpp"
#include "arranger/strum/catalog_strokes.hpp"
#include "fret/fretted_voicing.hpp"
#include "arranger/style/stroke_cell.hpp"

namespace arranger {

using style::StrokeCell;

std::uint8_t phrasing_vocabulary(const GuitarSetup& setup);
std::vector<StrokeCell> figure_cells(const GuitarSetup& setup, std::uint8_t variant,
                                     std::uint8_t form);
std::vector<StrokeCell> bar_figure_cells(const GuitarSetup& setup, std::uint64_t bar_index);
std::vector<StrokeCell> bar_figure_cells_or_default(const GuitarSetup& setup,
                                                    std::uint64_t bar_index);
// The style's fixed figure for the bar, its catalog stroke cells, or nothing.
std::optional<std::vector<StrokeCell>> authored_figure_override(const GuitarSetup& setup,
                                                                std::uint64_t bar_index);

bool figure_lets_ring(const GuitarSetup& setup, const CatalogStroke& stroke);
bool gesture_matches_figure(const GuitarSetup& setup, const GuitarVoicing& voicing,
                            std::span<const std::uint8_t> struck_strings);
std::vector<std::uint8_t> sounding_string_indexes(const fret::SixStrings& frets);

struct StringEntry {
    std::uint8_t string = 0;  // 0..=5, lowest first
    std::uint8_t fret = 0;    // 0 open

    bool operator==(const StringEntry&) const = default;
};

// Every sounding string of the voicing, lowest first, with its fret (0 open).
std::vector<StringEntry> sounding_string_entries(const GuitarVoicing& voicing);

// The strings a stroke strikes, in striking order (an up-stroke starts on the highest).
std::vector<StringEntry> choose_stroke_strings(const GuitarVoicing& voicing,
                                               const CatalogStroke& stroke);

}  // namespace arranger
