// Pickup notes between the notes of a custom style's bass line. Both passes work bar by bar on
// the written meter and copy every new note from a note of the same chord, so they never invent
// harmony; a slot that cannot be served (no chord, no source note, no room) is skipped.
//
//   bass_vary(song, engine, options, events);       // one chord tone per bar, by the seed
//   bass_embellish(song, engine, options, events);  // up to two pickups per bar (density 2)
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "arranger/events.hpp"
#include "arranger/options.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// The pitch of the class within pitch - 7 ..= pitch + 7 (inside 0..=127) nearest the pitch, the
// lower one on a tie.
std::optional<std::uint8_t> nearest_pitch_of_class(int pitch, int pitch_class);

// Up to two pickups per bar at the bass feel's slots; the metal feel replaces a note already
// on a slot with its fifth (slot 1) or approach (slot 2).
void bass_embellish(const sequencer::Song& song, const style::StyleEngine& engine,
                    const GenerationOptions& options, std::vector<BassEvent>& events);

// One fifth (or third) per bar, substituted for an off-beat note near the slot or inserted;
// the pattern is (seed - default seed) mod 3, none for 0 or bass density 0.
void bass_vary(const sequencer::Song& song, const style::StyleEngine& engine,
               const GenerationOptions& options, std::vector<BassEvent>& events);

}  // namespace arranger
