/*
 * Explains a single transition in full: held strings, shared pitches, voice movements and the
 * separate cost components. It builds the whole alignment table, takes the totals from the final
 * cell, then walks the table backwards to recover which note went where.
 */
#include "fret/transition.hpp"

#include <algorithm>

#include "support/internal_error.hpp"

namespace fret {

std::pair<TransitionExplanation, TransitionCosts> explain_transition(
    const PhraseCandidate& a, const PhraseCandidate& b, const std::array<std::uint16_t, 8>& weights) {
    TransitionExplanation e;
    const auto held = held_strings(a, b);
    for (std::uint64_t s = 0; s < 6; ++s)
        if (held[s]) e.held_strings.push_back(s);

    const auto notes_a = a.notes.view();
    const auto notes_b = b.notes.view();
    const AlignmentTable table = align_voices(notes_a, notes_b, held, weights[0], weights[1]);
    const VoiceAlignment& final_cell = table.final_cell();
    support::require_invariant(final_cell.cost != UINT64_MAX,
                               "transition explanation: the final alignment cell is reachable");
    e.moved_semitones = final_cell.moved_semitones;
    e.added = final_cell.added;
    e.dropped = final_cell.dropped;
    e.features = transition_features(a, b);

    for (const PhraseNote& note : notes_a) {
        const bool shared = std::any_of(notes_b.begin(), notes_b.end(),
                                        [&](const PhraseNote& other) { return other.pitch == note.pitch; });
        // Comparing with the last stored pitch removes repeats only where equal pitches are
        // neighbours in notes_a: 52, 52, 55, all shared, gives 52, 55.
        if (shared && (e.common_pitches.empty() || e.common_pitches.back() != note.pitch))
            e.common_pitches.push_back(note.pitch);
    }

    const TransitionCosts costs = transition_cost_components(final_cell, e.features, weights);

    std::size_t i = table.rows;
    std::size_t j = table.cols;
    // Starts at the far corner and undoes one step per turn: 1 pairs two notes, 2 drops a note of
    // a, 3 adds a note of b. A pair 60 to 57 is recorded as -3.
    while (i > 0 || j > 0) {
        const VoiceAlignment& cell = table.cells[i][j];
        switch (cell.step) {
            case 1:
                e.voice_movements.push_back(
                    {notes_a[i - 1], notes_b[j - 1],
                     static_cast<std::int16_t>(int{notes_b[j - 1].pitch} - int{notes_a[i - 1].pitch})});
                --i;
                --j;
                break;
            case 2:
                e.voice_movements.push_back({notes_a[i - 1], std::nullopt, std::nullopt});
                --i;
                break;
            case 3:
                e.voice_movements.push_back({std::nullopt, notes_b[j - 1], std::nullopt});
                --j;
                break;
            // Any other step value would leave i and j unchanged and loop forever, so it throws.
            default:
                throw support::InternalError("transition explanation: the alignment walk reaches the origin");
        }
    }
    // The walk collected movements from last to first.
    std::reverse(e.voice_movements.begin(), e.voice_movements.end());
    return {std::move(e), costs};
}

}  // namespace fret
