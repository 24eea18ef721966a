// The catalog bass line: one note per bass onset of a built-in style's recipe, its pitch drawn
// from the chord sounding there and kept near the note before, in the register 28..=55.
//
//   auto line = compose_catalog_bass_line(song, engine, options, clock);  // gated BassEvents
//   std::uint8_t next = nearest_bass_pitch(previous, tone_class);
//
// A note's accent travels in BassEvent::required and its section role in BassEvent::attribute;
// its chord and section ids in chord_label and source_label.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "arranger/accompaniment/generate/catalog_composition/clock.hpp"
#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/events.hpp"
#include "arranger/options.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"

namespace arranger {

inline constexpr int kCatalogBassLow = 28;   // E1, the open low string
inline constexpr int kCatalogBassHigh = 55;  // G3

// How much a bass feel shortens notes as intensity falls (gate) and widens accents (accent).
struct BassFeelFactors {
    double gate = 0.14;
    double accent = 0.18;

    bool operator==(const BassFeelFactors&) const = default;
};
BassFeelFactors bass_feel_factors(std::uint8_t feel_code);

// The pitch of class pitch_class (0..=11) in 28..=55 nearest the reference, the lower one on a
// tie. Any other class is a broken invariant ("two octaves contain every class").
std::uint8_t nearest_bass_pitch(int reference, int pitch_class);

// The style must have a catalog recipe ("catalog branch" otherwise, a broken invariant). Fails
// with the onset set's error, or "no bass position found" when the walking figure's voice
// leading finds no line.
std::expected<std::vector<BassEvent>, GenerationError> compose_catalog_bass_line(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options, const CatalogClock& clock);

}  // namespace arranger
