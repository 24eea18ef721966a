// The short extra hit the embellishment and the drum motif both add: an eighth of a quarter at
// most, never past its chord or section, unaccented and outside any fill, its velocity a share
// of the bar's loudest comparable hit.
#pragma once

#include <algorithm>
#include <cstdint>

#include "arranger/events.hpp"
#include "catalog_composition/song_spans.hpp"

namespace arranger::detail {

inline DrumEvent pickup_hit(const sequencer::Chord& chord, const sequencer::Section& section,
                            std::uint64_t tick, std::uint64_t tpq, sequencer::DrumPiece piece,
                            std::uint8_t articulation, double base_velocity, double share) {
    DrumEvent event;
    event.chord_id = chord.id;
    event.section_id = section.id;
    event.tick = tick;
    event.length = std::min({std::max<std::uint64_t>(tpq / 8, 1), span_end(chord) - tick,
                             section.end_tick - tick});
    event.accent = false;
    event.fill = false;
    event.articulation = articulation;
    event.piece = piece;
    event.section_role = section.section_class;
    event.velocity = static_cast<std::uint8_t>(
        std::clamp<long long>(round_half_away(base_velocity * share), 1, 127));
    return event;
}

}  // namespace arranger::detail
