// The drum motif: a style's phrase recipe gives its drums a recognisable shape on top of the
// generated groove. The events are thinned and re-voiced by recipe, then one to three short
// kick, snare or tom hits go into every bar at seeded sixteenths that never land on a quarter.
// Every choice hashes the options' seed with the bar group (four bars) and a tag, so two bars of
// one group agree except where bit 1 of the bar index flips them.
//
//   apply_drum_motif(song, engine, options, events);  // recipe 17 (none) leaves them alone
#pragma once

#include <cstdint>
#include <vector>

#include "arranger/events.hpp"
#include "arranger/options.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// The side-stick articulation the motif plays snares with.
inline constexpr std::uint8_t kMotifSideStick = 3;

// Sixteenth 0..=15 of motif hit `hit` (0 or 1) in bar group `group`; `flip` may move it two
// sixteenths later.
std::uint8_t motif_sixteenth(std::uint64_t seed, std::uint64_t group, std::uint8_t hit, bool flip);

// The style's groove feel on a tick; unchanged without a feel or when the tick cannot swing.
std::uint64_t apply_style_feel_to_tick(const sequencer::Song& song,
                                       const style::StyleEngine& engine, std::uint64_t tick);

// Changes the events in place; new hits are appended, the list is not re-sorted.
void apply_drum_motif(const sequencer::Song& song, const style::StyleEngine& engine,
                      const GenerationOptions& options, std::vector<DrumEvent>& events);

}  // namespace arranger
