// Catalog bass positions: the onset ticks of a catalog bass line (recipe onsets, call-and-answer
// onsets in cadence bars, chord starts), and the sounding lengths of the notes made from them.
//
//   auto onsets = catalog_bass_positions(song, engine, options, clock);  // tick -> phrase flag
//   ... one BassEvent per onset ...
//   catalog_bass_gates(song, recipe, gate_factor, options, notes);
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "arranger/accompaniment/generate/catalog_composition/clock.hpp"
#include "arranger/accompaniment/generate/catalog_composition/recipes.hpp"
#include "arranger/events.hpp"
#include "arranger/options.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"

namespace arranger {

inline constexpr std::size_t kMaxCatalogBassNotes = 65536;

// Onset tick -> phrase flag (set for call-and-answer onsets).
using BassOnsets = std::map<std::uint64_t, bool>;

// The style must have a catalog recipe; none is a broken invariant ("catalog branch").
std::expected<BassOnsets, std::string> catalog_bass_positions(const sequencer::Song& song,
                                                              const style::StyleEngine& engine,
                                                              const GenerationOptions& options,
                                                              const CatalogClock& clock);

// Orders the notes by start, drops repeated starts and sets each length: the recipe's gate of the
// span to the next note or the chord end, shortened by the gate factor as intensity falls.
void catalog_bass_gates(const sequencer::Song& song, const CatalogRecipe& recipe,
                        double gate_factor, const GenerationOptions& options,
                        std::vector<BassEvent>& notes);

}  // namespace arranger
