#include <cstdlib>

#include "fret/phrase_tables.hpp"
#include "phrase/saturating.hpp"
#include "support/internal_error.hpp"

namespace fret {

std::array<bool, 6> held_strings(const FrettedVoicing& a, const FrettedVoicing& b) {
    std::array<bool, 6> held{};
    for (std::size_t s = 0; s < 6; ++s)
        held[s] = a.sounding[s] && b.sounding[s] && *a.sounding[s] == *b.sounding[s] &&
                  a.strings[s] == b.strings[s];
    return held;
}

AlignmentTable align_voices(std::span<const PhraseNote> a, std::span<const PhraseNote> b,
                            const std::array<bool, 6>& held, std::uint16_t move_weight,
                            std::uint16_t voice_weight) {
    support::require_invariant(a.size() <= 6 && b.size() <= 6, "voice alignment: at most six notes");
    AlignmentTable t;
    t.rows = static_cast<std::uint8_t>(a.size());
    t.cols = static_cast<std::uint8_t>(b.size());
    std::array<std::uint8_t, 7> held_a{};
    std::array<std::uint8_t, 7> held_b{};
    for (std::size_t i = 0; i < a.size(); ++i) held_a[i + 1] = held_a[i] + (held[a[i].string] ? 1 : 0);
    for (std::size_t j = 0; j < b.size(); ++j) held_b[j + 1] = held_b[j] + (held[b[j].string] ? 1 : 0);

    t.cells[0][0] = VoiceAlignment{0, 0, 0, 0, 0};
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            if ((i == 0 && j == 0) || held_a[i] != held_b[j]) continue;
            VoiceAlignment best;
            if (i > 0 && j > 0 && t.cells[i - 1][j - 1].cost != UINT64_MAX) {
                const auto& from = t.cells[i - 1][j - 1];
                const int distance = std::abs(int{a[i - 1].pitch} - int{b[j - 1].pitch});
                best = from;
                best.cost = detail::sat_add(from.cost, std::uint64_t{move_weight} * distance);
                best.moved_semitones = static_cast<std::uint16_t>(from.moved_semitones + distance);
                best.step = 1;
            }
            if (i > 0 && t.cells[i - 1][j].cost != UINT64_MAX) {
                const auto& from = t.cells[i - 1][j];
                const std::uint64_t cost = detail::sat_add(from.cost, voice_weight);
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
            t.cells[i][j] = best;
        }
    }
    return t;
}

std::array<bool, 6> held_strings(const PhraseCandidate& a, const PhraseCandidate& b) {
    std::array<bool, 6> held{};
    for (std::size_t s = 0; s < 6; ++s)
        held[s] = a.string_pitches[s] != 0xFF && a.string_pitches[s] == b.string_pitches[s] &&
                  a.string_codes[s] == b.string_codes[s];
    return held;
}

TransitionFeatures transition_features(const PhraseCandidate& a, const PhraseCandidate& b) {
    TransitionFeatures f;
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
        travel += both_fretted ? std::abs(ca - cb) : 0;
        kept += both_fretted && ca == cb ? 1 : 0;
        // Codes differ when kinds or frets differ; pitches differ when one sounds alone or both
        // sound apart.
        changed += (ca != cb || a.string_pitches[s] != b.string_pitches[s]) ? 1 : 0;
    }
    f.fret_travel = static_cast<std::uint16_t>(travel);
    f.kept_fingers = static_cast<std::uint8_t>(kept);
    f.lifted = static_cast<std::uint8_t>(a.fretted_strings - kept);
    f.placed = static_cast<std::uint8_t>(b.fretted_strings - kept);
    f.changed_strings = static_cast<std::uint8_t>(changed);
    return f;
}

TransitionCosts transition_cost_components(const VoiceAlignment& alignment,
                                           const TransitionFeatures& features,
                                           const std::array<std::uint16_t, 8>& w) {
    auto magnitude = [](std::uint16_t present, std::int16_t motion) -> std::uint64_t {
        return present ? static_cast<std::uint64_t>(std::abs(int{motion})) : 0;
    };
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

namespace {

// The cost of the final cell of `align_voices`, without building the table: the same recurrence
// over one 32-bit row. The cost of a path is w0 × its moved semitones + w1 × its added and dropped
// voices, so the cost alone gives the first two components' sum; which of several equally cheap
// paths the table would keep does not change it. Table building calls this millions of times; the
// phrase tests check it against the explained components.
//
// Costs stay below 2^30: at most six matches of 127 semitones and twelve added or dropped voices
// at the largest 16-bit weights is about 5.1e7. So 2^30 marks an unreachable cell and sums that
// start from it stay at or above it without overflowing.
std::uint32_t alignment_cost(const PhraseCandidate& a, const PhraseCandidate& b, unsigned held_mask,
                             std::uint32_t move_weight, std::uint32_t voice_weight) {
    constexpr std::uint32_t kUnreached = 1u << 30;
    const std::size_t m = a.notes.count;
    const std::size_t n = b.notes.count;
    std::int32_t pitch_b[6];
    std::uint32_t held_b[7];
    held_b[0] = 0;
    for (std::size_t j = 0; j < n; ++j) {
        pitch_b[j] = b.notes.items[j].pitch;
        held_b[j + 1] = held_b[j] + ((held_mask >> b.notes.items[j].string) & 1u);
    }
    std::uint32_t cost[7];
    cost[0] = 0;
    for (std::size_t j = 1; j <= n; ++j)
        cost[j] = held_b[j] == 0 ? std::min(cost[j - 1] + voice_weight, kUnreached) : kUnreached;
    std::uint32_t held_a = 0;
    for (std::size_t i = 0; i < m; ++i) {
        held_a += (held_mask >> a.notes.items[i].string) & 1u;
        const std::int32_t pitch_a = a.notes.items[i].pitch;
        std::uint32_t diag = cost[0];
        std::uint32_t left = held_a == 0 ? std::min(cost[0] + voice_weight, kUnreached) : kUnreached;
        cost[0] = left;
        for (std::size_t j = 1; j <= n; ++j) {
            const std::int32_t delta = pitch_a - pitch_b[j - 1];
            const auto distance = static_cast<std::uint32_t>(delta < 0 ? -delta : delta);
            const std::uint32_t up = cost[j];
            std::uint32_t best = diag + move_weight * distance;
            best = std::min(best, up + voice_weight);
            best = std::min(best, left + voice_weight);
            diag = up;
            left = held_a == held_b[j] ? std::min(best, kUnreached) : kUnreached;
            cost[j] = left;
        }
    }
    return cost[n];
}

}  // namespace

std::uint64_t cost_transition(const PhraseCandidate& a, const PhraseCandidate& b,
                              const std::array<std::uint16_t, 8>& w) {
    // Held strings and the string-by-string features in one pass over the derived codes.
    unsigned held_mask = 0;
    int travel = 0;
    int kept = 0;
    int changed = 0;
    for (std::size_t s = 0; s < 6; ++s) {
        const int ca = a.string_codes[s];
        const int cb = b.string_codes[s];
        const int pa = a.string_pitches[s];
        const int pb = b.string_pitches[s];
        const bool same = ca == cb && pa == pb;
        held_mask |= (same && pa != 0xFF ? 1u : 0u) << s;
        changed += same ? 0 : 1;
        const bool both_fretted = ca >= 2 && cb >= 2;
        travel += both_fretted ? std::abs(ca - cb) : 0;
        kept += both_fretted && ca == cb ? 1 : 0;
    }
    const std::uint32_t aligned = alignment_cost(a, b, held_mask, w[0], w[1]);
    support::require_invariant(aligned < (1u << 30), "voice alignment: the final cell is reachable");

    std::uint64_t total = aligned;
    if (a.notes.count > 0 && b.notes.count > 0) {
        total += std::uint64_t{w[2]} * static_cast<std::uint64_t>(std::abs(int{b.notes.items[0].pitch} -
                                                                            int{a.notes.items[0].pitch}));
        total += std::uint64_t{w[3]} *
                 static_cast<std::uint64_t>(std::abs(int{b.notes.items[b.notes.count - 1].pitch} -
                                                     int{a.notes.items[a.notes.count - 1].pitch}));
    }
    if (a.lowest_fret && b.lowest_fret)
        total += std::uint64_t{w[4]} *
                 static_cast<std::uint64_t>(std::abs(int{*b.lowest_fret} - int{*a.lowest_fret}));
    total += std::uint64_t{w[5]} * static_cast<std::uint64_t>(travel);
    total += std::uint64_t{w[6]} * static_cast<std::uint64_t>(a.fretted_strings + b.fretted_strings - 2 * kept);
    total += std::uint64_t{w[7]} * static_cast<std::uint64_t>(changed);
    return total;
}

}  // namespace fret
