// The fixed recipes of the 54 built-in styles: the onset grids of the catalog bass line and of the
// kick, snare and timekeeping voices, the fixed extra drum hits and the scalar choices (gate,
// pattern length, bass technique and figure, snare articulation, soft kit, chord-change bass).
//
//   const CatalogRecipe recipe = catalog_recipe_for_style(style::BuiltinStyle::Funk);
//   for (std::uint8_t step : recipe.kick_steps) ...
//
// Steps are 32nd notes: eight per quarter, 32 per four-beat group; s div 32 is the pattern bar.
// A recipe refers to constant tables, so building one allocates nothing.
#pragma once

#include <cstdint>
#include <span>

#include "arranger/accompaniment/playability/fretted_event.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "sequencer/drum_piece.hpp"

namespace arranger {

// Drum articulations written by recipes and catalog composition.
inline constexpr std::uint8_t kNormalArticulation = 0;
inline constexpr std::uint8_t kSideStickArticulation = 4;

struct RecipeHit {
    sequencer::DrumPiece piece = sequencer::DrumPiece::Kick;
    std::uint8_t step = 0;
    std::uint8_t articulation = kNormalArticulation;

    bool operator==(const RecipeHit&) const = default;
};

struct CatalogRecipe {
    std::span<const std::uint8_t> bass_steps;
    std::span<const std::uint8_t> kick_steps;
    std::span<const std::uint8_t> snare_steps;
    std::span<const std::uint8_t> time_steps;
    std::span<const RecipeHit> extra_hits;
    std::uint8_t bass_gate_percent = 100;  // 46..=100
    std::uint8_t pattern_bars = 1;         // 1 or 2
    sequencer::DrumPiece time_piece = sequencer::DrumPiece::ClosedHiHat;
    BassTechnique bass_technique = BassTechnique::Finger;
    std::uint8_t snare_articulation = kNormalArticulation;  // normal or side stick
    std::uint8_t bass_figure = 0;                           // 0..=5
    bool soft_kit = false;
    bool bass_on_chord_changes = true;
};

// The recipe of a built-in style. Callers stop on the "no built-in style" byte first; a style
// outside the table is a broken invariant.
CatalogRecipe catalog_recipe_for_style(style::BuiltinStyle style);

}  // namespace arranger
