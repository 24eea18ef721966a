/*
 * Prices the change from one voicing to the next, both as voice movement and as work for the hand.
 * align_voices pairs the notes of two chords by dynamic programming, and transition_features
 * measures bass, top, position and finger changes. transition_cost_components weights both results
 * into eight parts, which transition_cost sums. cost_transition reaches a single number another
 * way, through the pair_features and alignment_cost helpers, without building the table or the
 * separate parts.
 */
#include <algorithm>
#include <cstdlib>

#include "fret/phrase_tables.hpp"
#include "phrase/pair_cost.hpp"
#include "phrase/saturating.hpp"
#include "support/internal_error.hpp"

namespace fret {

// A string is held when it sounds in both voicings with the same pitch and the same string state.
// The presence tests come first because an empty pitch must not be read.
std::array<bool, 6> held_strings(const FrettedVoicing& a, const FrettedVoicing& b) {
    std::array<bool, 6> held{};
    for (std::size_t s = 0; s < 6; ++s)
        held[s] = a.sounding[s] && b.sounding[s] && *a.sounding[s] == *b.sounding[s] &&
                  a.strings[s] == b.strings[s];
    return held;
}

// Cell (i, j) holds the cheapest way to turn the first i notes of a into the first j notes of b.
// With pitches 40, 47 against 40, 48, string of 40 held, move weight 1 and voice weight 2, the
// held pair costs 0 and 47 to 48 costs 1, cheaper than a drop and an add at 4.
AlignmentTable align_voices(std::span<const PhraseNote> a, std::span<const PhraseNote> b,
                            const std::array<bool, 6>& held, std::uint16_t move_weight,
                            std::uint16_t voice_weight) {
    support::require_invariant(a.size() <= 6 && b.size() <= 6, "voice alignment: at most six notes");
    auto on_a_string = [](const PhraseNote& note) { return note.string < 6; };
    support::require_invariant(std::ranges::all_of(a, on_a_string) && std::ranges::all_of(b, on_a_string),
                               "voice alignment: string indices below six");
    AlignmentTable t;
    t.rows = static_cast<std::uint8_t>(a.size());
    t.cols = static_cast<std::uint8_t>(b.size());
    // Running counts of held notes: entry i tells how many of the first i notes lie on held
    // strings.
    std::array<std::uint8_t, 7> held_a{};
    std::array<std::uint8_t, 7> held_b{};
    for (std::size_t i = 0; i < a.size(); ++i) held_a[i + 1] = held_a[i] + (held[a[i].string] ? 1 : 0);
    for (std::size_t j = 0; j < b.size(); ++j) held_b[j + 1] = held_b[j] + (held[b[j].string] ? 1 : 0);

    t.cells[0][0] = VoiceAlignment{0, 0, 0, 0, 0};
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            // Cells with unequal held counts stay unreached, so a held note can be neither dropped
            // nor added, and pairs only with another held note. With both lists sorted by pitch
            // and then string, the k-th held note on each side is the same string, so its distance
            // is 0.
            if ((i == 0 && j == 0) || held_a[i] != held_b[j]) continue;
            VoiceAlignment best;
            if (i > 0 && j > 0 && t.cells[i - 1][j - 1].cost != UINT64_MAX) {
                const auto& from = t.cells[i - 1][j - 1];
                const int distance = std::abs(int{a[i - 1].pitch} - int{b[j - 1].pitch});
                best = from;
                best.cost = detail::sat_add(from.cost, std::uint64_t{move_weight} * distance);
                best.moved_semitones = static_cast<std::uint16_t>(from.moved_semitones + distance);
                // Steps record how the cell was entered: 1 pairs two notes, 2 drops one from a, 3
                // adds one from b. Following them back from the last cell recovers the pairing.
                best.step = 1;
            }
            if (i > 0 && t.cells[i - 1][j].cost != UINT64_MAX) {
                const auto& from = t.cells[i - 1][j];
                const std::uint64_t cost = detail::sat_add(from.cost, voice_weight);
                // Strictly less, so on equal cost a pairing wins over a drop, and a drop over an
                // add.
                if (cost < best.cost) {
                    best = from;
                    best.cost = cost;
                    ++best.dropped;
                    best.step = 2;
                }
            }
            if (j > 0 && t.cells[i][j - 1].cost != UINT64_MAX) {
                const auto& from = t.cells[i][j - 1];
                const std::uint64_t cost = detail::sat_add(from.cost, voice_weight);
                if (cost < best.cost) {
                    best = from;
                    best.cost = cost;
                    ++best.added;
                    best.step = 3;
                }
            }
            // Stored even if no step led here; the cost then still marks the cell as unreached for
            // its neighbours.
            t.cells[i][j] = best;
        }
    }
    return t;
}

// Same rule on the packed candidate. 0xFF marks a silent string, and without that test two muted
// strings would compare equal and count as held.
std::array<bool, 6> held_strings(const PhraseCandidate& a, const PhraseCandidate& b) {
    std::array<bool, 6> held{};
    for (std::size_t s = 0; s < 6; ++s)
        held[s] = a.string_pitches[s] != 0xFF && a.string_pitches[s] == b.string_pitches[s] &&
                  a.string_codes[s] == b.string_codes[s];
    return held;
}

TransitionFeatures transition_features(const PhraseCandidate& a, const PhraseCandidate& b) {
    TransitionFeatures f;
    // Notes are sorted by pitch, so the first item is the bass and the last the top. A chord with
    // one note uses it for both.
    if (a.notes.count > 0 && b.notes.count > 0) {
        f.bass_present = 1;
        f.bass_motion = static_cast<std::int16_t>(b.notes.items[0].pitch - a.notes.items[0].pitch);
        f.top_present = 1;
        f.top_motion = static_cast<std::int16_t>(b.notes.items[b.notes.count - 1].pitch -
                                                 a.notes.items[a.notes.count - 1].pitch);
    }
    if (a.lowest_fret && b.lowest_fret) {
        f.position_present = 1;
        f.position_shift = static_cast<std::int16_t>(int{*b.lowest_fret} - int{*a.lowest_fret});
    }
    int travel = 0;
    int kept = 0;
    int changed = 0;
    for (std::size_t s = 0; s < 6; ++s) {
        // Codes of 2 and up are fretted strings, fret = code - 1.
        const int ca = a.string_codes[s];
        const int cb = b.string_codes[s];
        const bool both_fretted = ca >= 2 && cb >= 2;
        // Travel counts strings fretted on both sides. Going from fret 3 to fret 5 compares codes
        // 4 and 6 and adds 2, while moving from open to a fret adds nothing.
        travel += both_fretted ? std::abs(ca - cb) : 0;
        kept += both_fretted && ca == cb ? 1 : 0;
        // Codes differ when kinds or frets differ; pitches differ when one sounds alone or both
        // sound apart.
        changed += (ca != cb || a.string_pitches[s] != b.string_pitches[s]) ? 1 : 0;
    }
    f.fret_travel = static_cast<std::uint16_t>(travel);
    f.kept_fingers = static_cast<std::uint8_t>(kept);
    // A finger that changes fret on its string is not kept, so it counts once as lifted and once
    // as placed. kept cannot exceed either fretted count, so neither difference goes negative.
    f.lifted = static_cast<std::uint8_t>(a.fretted_strings - kept);
    f.placed = static_cast<std::uint8_t>(b.fretted_strings - kept);
    f.changed_strings = static_cast<std::uint8_t>(changed);
    return f;
}

TransitionCosts transition_cost_components(const VoiceAlignment& alignment,
                                           const TransitionFeatures& features,
                                           const std::array<std::uint16_t, 8>& w) {
    // A feature absent on either side costs nothing, and direction does not matter: motions of -3
    // and 3 both give 3.
    auto magnitude = [](std::uint16_t present, std::int16_t motion) -> std::uint64_t {
        return present ? static_cast<std::uint64_t>(std::abs(int{motion})) : 0;
    };
    // The order of the parts follows the weight indices 0 to 7. Widening to 64 bits before
    // multiplying keeps the products from wrapping.
    return TransitionCosts{
        std::uint64_t{w[0]} * alignment.moved_semitones,
        std::uint64_t{w[1]} * (std::uint64_t{alignment.added} + alignment.dropped),
        std::uint64_t{w[2]} * magnitude(features.bass_present, features.bass_motion),
        std::uint64_t{w[3]} * magnitude(features.top_present, features.top_motion),
        std::uint64_t{w[4]} * magnitude(features.position_present, features.position_shift),
        std::uint64_t{w[5]} * features.fret_travel,
        std::uint64_t{w[6]} * (std::uint64_t{features.lifted} + features.placed),
        std::uint64_t{w[7]} * features.changed_strings,
    };
}

std::uint64_t transition_cost(const TransitionCosts& costs) {
    std::uint64_t total = 0;
    for (auto c : costs) total = detail::sat_add(total, c);
    return total;
}

// The held mask from pair_features goes on to alignment_cost, so both halves agree on which
// strings are held. Weights 0 and 1 price moved and added or dropped voices, as in
// transition_cost_components.
std::uint64_t cost_transition(const PhraseCandidate& a, const PhraseCandidate& b,
                              const std::array<std::uint16_t, 8>& weights) {
    const detail::PairFeatures features = detail::pair_features(a, b, weights);
    const std::uint32_t aligned =
        detail::alignment_cost(a, b, features.held_mask, weights[0], weights[1]);
    // A held string has a note on both sides, so the held counts match at the last cell and some
    // path must reach it.
    support::require_invariant(aligned < detail::kUnreachedAlignment,
                               "voice alignment: the final cell is reachable");
    return features.cost + aligned;
}

}  // namespace fret
