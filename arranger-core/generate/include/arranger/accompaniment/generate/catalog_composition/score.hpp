// Catalog drums: the drum part of a built-in style from its recipe on a catalog clock. Every bar
// gets the recipe's kick, snare, timekeeping and extra hits (and a ghost-snare pass for the
// ghost-snare hand), cadence bars one or two call-and-answer hits; then the hits are voiced
// (swing, length, velocity, chord and section) and normalised.
//
//   auto drums = compose_catalog_drum_score(song, engine, options);  // or an error text
//
// `normalize_drum_events` is the pass every producer of drum events shares: hi-hat choke, the
// tick order, one hit per piece and at most two hand-played pieces per tick.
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

inline constexpr std::size_t kMaxCatalogDrumNotes = 262144;

struct DrumHitKey {
    std::uint64_t tick = 0;
    sequencer::DrumPiece piece = sequencer::DrumPiece::Kick;

    auto operator<=>(const DrumHitKey&) const = default;
};

// `fill` marks a call-and-answer hit: it plays softer and is not copied into the event.
struct DrumHitWord {
    bool accent = false;
    bool fill = false;
    std::uint8_t articulation = kNormalArticulation;
    sequencer::DrumPiece piece = sequencer::DrumPiece::Kick;

    bool operator==(const DrumHitWord&) const = default;
};

using DrumHitMap = std::map<DrumHitKey, DrumHitWord>;

// Length and dynamics factors of a drum groove byte (1..=9; anything else 0.16 and 0.2).
struct DrumGrooveFactors {
    double length = 0.16;
    double dynamics = 0.2;
};
DrumGrooveFactors drum_groove_factors(std::uint8_t groove);

// clamp(round(velocity x factor of the section role), 1, 127); a role above 10 counts as 10.
std::uint8_t section_velocity_scale(double velocity, std::uint8_t role);

std::expected<std::vector<DrumEvent>, std::string> compose_catalog_drum_score(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options);

// The style must have a catalog recipe; none is a broken invariant ("catalog branch").
std::expected<std::vector<DrumEvent>, std::string> compose_catalog_drums(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options, const CatalogClock& clock);

void place_recipe_hits(DrumHitMap& hits, const CatalogRecipe& recipe, std::uint8_t style,
                       const CatalogBar& bar, const sequencer::Song& song,
                       const GenerationOptions& options);

std::vector<DrumEvent> voice_catalog_hits(const sequencer::Song& song,
                                          const style::StyleEngine& engine,
                                          const CatalogClock& clock, std::uint8_t style,
                                          const CatalogRecipe& recipe,
                                          const GenerationOptions& options,
                                          const DrumHitMap& hits);

void normalize_drum_events(std::vector<DrumEvent>& events);

}  // namespace arranger
