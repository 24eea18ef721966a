/*
 * Tests whether a bass event can be played with one fingering and returns its shifted tick, event
 * index and cost; every obstacle, from a missing pitch to a refused transition, gives nullopt.
 */
#include "arranger/accompaniment/generate/catalog_reachability/location.hpp"

namespace arranger {

std::optional<BassNoteLocation> locate_bass_note_on_fretboard(const BassLayerContext& context,
                                                              std::size_t event_index,
                                                              const FretboardCandidate& fingering) {
    if (event_index >= context.events.size()) return std::nullopt;
    const BassEvent& event = context.events[event_index];
    // Only the pitch class must agree here: an event at 40 accepts a fingering at 28 or 52, all 4
    // modulo 12. The next check demands the exact pitch when octave shifts are off.
    if (!event.pitch || *event.pitch % 12 != fingering.pitch % 12) return std::nullopt;
    if (!context.limits.allow_octave_shift && *event.pitch != fingering.pitch) return std::nullopt;
    // Keeps the sum in the result from wrapping.
    if (event.start_tick > UINT64_MAX - context.tick_offset) return std::nullopt;

    std::uint64_t cost = fingering.hand_position;
    if (context.current) {
        if (context.current->event_index >= event_index) return std::nullopt;
        const auto transition = fretboard_transition_cost(
            context.limits, context.ticks_per_quarter, context.tempo_ceiling, context.release,
            context.events[context.current->event_index], context.current->fingering, event,
            fingering);
        if (!transition) return std::nullopt;
        cost = transition->cost;
    }
    return BassNoteLocation{event.start_tick + context.tick_offset, event_index, cost};
}

}  // namespace arranger
