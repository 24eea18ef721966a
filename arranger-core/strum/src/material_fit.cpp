// What one grip change costs the fretting hand, and whether the hands make it between two
// anchors at the planning ceiling.
#include <optional>

#include "arranger/strum/route.hpp"
#include "arranger/strum/spans.hpp"
#include "support/internal_error.hpp"
#include "tick_arith.hpp"

namespace arranger {
namespace {

struct SoundingRange {
    std::uint8_t low = 0;
    std::uint8_t top = 0;
};

// Finds the outermost sounding strings. Silent strings between them still count towards the span,
// since the pick passes over them. The optional separates "string 0 sounds" from "nothing sounds",
// which is refused.
SoundingRange sounding_range(const fret::SixStrings& strings) {
    std::optional<std::uint8_t> low;
    std::uint8_t top = 0;
    for (std::uint8_t s = 0; s < strings.size(); ++s) {
        if (!strings[s].sounds()) continue;
        if (!low) low = s;
        top = s;
    }
    support::require_invariant(low.has_value(), "a grip needs a sounding string");
    return {*low, top};
}

}  // namespace

GripTransition grip_transition_cost(const fret::FrettedVoicing& a, const fret::FrettedVoicing& b,
                                    const HandTiming& hand) {
    std::uint8_t changes = 0;
    std::optional<std::uint8_t> low_a;
    std::optional<std::uint8_t> low_b;
    for (std::size_t s = 0; s < a.strings.size(); ++s) {
        const auto& x = a.strings[s];
        const auto& y = b.strings[s];
        if (x.is_fretted() && y.is_fretted()) {
            // A finger that moves to another fret counts 2, and one that is only lifted or put
            // down counts 1. Six strings give at most 12.
            if (x.fret != y.fret) changes += 2;
        } else if (x.is_fretted() != y.is_fretted()) {
            changes += 1;
        }
        // Tracks the lowest fretted fret of each grip, which stands for the hand's position on the
        // neck.
        if (x.is_fretted() && (!low_a || x.fret < *low_a)) low_a = x.fret;
        if (y.is_fretted() && (!low_b || y.fret < *low_b)) low_b = y.fret;
    }
    // Only fretting costs the hand: open and muted strings (and equal grips) change for free.
    if (changes == 0) return {};
    // A grip with no fretted string has no position, so the shift is 0. Lowest frets 2 and 5 give
    // a shift of 3.
    const std::uint8_t shift = low_a && low_b ? static_cast<std::uint8_t>(distance(*low_a, *low_b)) : 0;
    // With shift 3, two moved strings and one lifted, changes is 5 and the cost is 3 shift
    // weights, 5 string weights and the base weight once.
    const std::uint64_t cost = std::uint64_t{hand.grip_shift_weight} * shift +
                               std::uint64_t{hand.grip_string_weight} * changes +
                               hand.grip_base_weight;
    return {cost, shift, changes};
}

fret::FrettedVoicing voicing_grip(const GuitarVoicing& voicing) {
    return {voicing.pitches, voicing.frets};
}

// Tests three limits in turn: the pick's return to the next grip, the chord's end, and the
// fretting hand's change. Arriving exactly on a limit still fits.
bool strum_material_fits(std::uint64_t i, std::uint64_t j, const fret::FrettedVoicing& from,
                         const fret::FrettedVoicing& to, const MaterialFitContext& context) {
    support::require_invariant(context.hand != nullptr && i < context.anchors.size() &&
                                   j < context.anchors.size() && i < context.span_chords.size(),
                               "material fit spans must be anchored");
    const HandTiming& hand = *context.hand;
    const auto ticks = [&](double ms) {
        return ms_to_ticks_at_ceiling(ms, context.planning_tempo_bpm, context.ticks_per_quarter);
    };
    const SoundingRange played = sounding_range(from.strings);
    const SoundingRange next_grip = sounding_range(to.strings);
    // Time runs from the anchor across the whole span of strings, so strings 1 to 5 take four
    // sweep steps.
    const std::uint64_t sweep_end =
        sat_add(context.anchors[i], sat_mul(ticks(hand.sweep_ms_per_string), played.top - played.low));
    const std::uint64_t gate_end = sat_add(sweep_end, ticks(hand.minimum_gate_ms));
    // A closing transition of a cycle lands on the next pass of the song.
    const std::uint64_t next =
        j > i ? context.anchors[j] : sat_add(context.song_length, context.anchors[j]);
    // The pick is taken to end on the top string and start again on the lowest string of the next
    // grip, so both strums are costed from low to high.
    const double pick_ms = static_cast<double>(distance(played.top, next_grip.low)) *
                               hand.pick_return_ms_per_string +
                           hand.pick_recovery_ms;
    if (sat_add(sweep_end, ticks(pick_ms)) > next) return false;
    const sequencer::Chord& chord = *context.span_chords[i];
    // The last string must get its minimum sounding time before the chord of span i ends.
    if (gate_end > sat_add(chord.start_tick, chord.length_ticks)) return false;
    bool fretted = false;
    for (const auto& s : from.strings) fretted = fretted || s.is_fretted();
    // A grip with no fretted string needs no holding, so the hand may leave at the anchor itself.
    // Otherwise it stays until the last string has had its minimum gate.
    const std::uint64_t released = fretted ? gate_end : context.anchors[i];
    const auto cost = grip_transition_cost(from, to, hand).cost_ms;
    // Equal grips cost 0, which leaves just the release to compare with the next anchor.
    return sat_add(released, ticks(static_cast<double>(cost))) <= next;
}

}  // namespace arranger
