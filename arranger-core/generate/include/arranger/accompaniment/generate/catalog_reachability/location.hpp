// Locating one bass note of a layer on the fretboard: whether the hand can reach a fingering of
// the note from where it is, and at what cost, for a solver that places a band's bass part one
// layer at a time.
//
//   BassLayerContext context{limits, song.ticks_per_quarter, 240.0f, std::nullopt, 7680, events,
//                            BassHandPosition{2, placed}};
//   auto located = locate_bass_note_on_fretboard(context, 3, fingering);
//   // located->absolute_tick = events[3].start_tick + 7680
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "arranger/accompaniment/playability/fretboard.hpp"
#include "arranger/events.hpp"

namespace arranger {

// The note the hand last played and how it was fingered.
struct BassHandPosition {
    std::size_t event_index = 0;
    FretboardCandidate fingering;

    bool operator==(const BassHandPosition&) const = default;
};

struct BassLayerContext {
    HandLimits limits;
    std::uint64_t ticks_per_quarter = 960;
    float tempo_ceiling = 120.0f;
    std::optional<PhraseRelease> release;
    std::uint64_t tick_offset = 0;  // where the layer's tick 0 falls in the whole arrangement
    std::span<const BassEvent> events;
    std::optional<BassHandPosition> current;  // none before the layer's first note
};

struct BassNoteLocation {
    std::uint64_t absolute_tick = 0;
    std::size_t event_index = 0;
    std::uint64_t cost = 0;

    bool operator==(const BassNoteLocation&) const = default;
};

// None when the index or fingering does not fit the event (another pitch, unless the limits
// allow octave shifts), when the hand cannot get there from the current position in time, or
// when the absolute tick would overflow. The first note of a layer costs its hand position.
std::optional<BassNoteLocation> locate_bass_note_on_fretboard(const BassLayerContext& context,
                                                              std::size_t event_index,
                                                              const FretboardCandidate& fingering);

}  // namespace arranger
