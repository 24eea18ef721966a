/*
 * Prices moving from one candidate to another without building an explanation. A pass over the six
 * strings gives the string, finger and position costs together with a mask of held strings; that
 * mask then constrains a voice alignment, solved by dynamic programming over a single rolling row.
 * The alignment exists in a scalar form and in a form that runs four later candidates in parallel
 * lanes, and both follow the same recurrence. A caller must therefore compute the features first
 * and add the two costs itself.
 */
#include "phrase/pair_cost.hpp"

#include <algorithm>
#include <cstdlib>

namespace fret::detail {

// Gathers per-string counts first and applies weights w[2] to w[7] afterwards; w[0] and w[1]
// belong to the alignment. The mask it returns must go to the alignment of the same pair.
PairFeatures pair_features(const PhraseCandidate& a, const PhraseCandidate& b,
                           const std::array<std::uint16_t, 8>& w) {
    PairFeatures out;
    int travel = 0;
    int kept = 0;
    int changed = 0;
    for (std::size_t s = 0; s < 6; ++s) {
        const int ca = a.string_codes[s];
        const int cb = b.string_codes[s];
        const int pa = a.string_pitches[s];
        const int pb = b.string_pitches[s];
        const bool same = ca == cb && pa == pb;
        // Agreement alone does not make a string held: a pitch of 0xFF keeps its bit clear even
        // when both sides match, though such a string still counts as unchanged.
        out.held_mask |= (same && pa != 0xFF ? 1u : 0u) << s;
        changed += same ? 0 : 1;
        // Both codes carry the same offset of one, so their difference is the fret distance: codes
        // 4 and 6 are frets 3 and 5 and add 2 to the travel.
        const bool both_fretted = ca >= 2 && cb >= 2;  // codes of 2 and up are fret + 1
        travel += both_fretted ? std::abs(ca - cb) : 0;
        kept += both_fretted && ca == cb ? 1 : 0;
    }
    std::uint64_t total = 0;
    // The first and last notes serve as bass and top, so a candidate without notes must skip both
    // terms to avoid indexing before the array.
    if (a.notes.count > 0 && b.notes.count > 0) {
        const int bass = std::abs(int{b.notes.items[0].pitch} - int{a.notes.items[0].pitch});
        const int top = std::abs(int{b.notes.items[b.notes.count - 1].pitch} -
                                 int{a.notes.items[a.notes.count - 1].pitch});
        total += std::uint64_t{w[2]} * static_cast<std::uint64_t>(bass);
        total += std::uint64_t{w[3]} * static_cast<std::uint64_t>(top);
    }
    if (a.lowest_fret && b.lowest_fret)
        total += std::uint64_t{w[4]} *
                 static_cast<std::uint64_t>(std::abs(int{*b.lowest_fret} - int{*a.lowest_fret}));
    total += std::uint64_t{w[5]} * static_cast<std::uint64_t>(travel);
    // A string kept at the same fret was counted once on each side, hence the factor of two: 3 and
    // 4 fretted strings with 2 kept leave 3 + 4 - 4 = 3.
    total += std::uint64_t{w[6]} * static_cast<std::uint64_t>(a.fretted_strings + b.fretted_strings - 2 * kept);
    total += std::uint64_t{w[7]} * static_cast<std::uint64_t>(changed);
    out.cost = total;
    return out;
}

// After row i, cost[j] is the cheapest way to turn the first i notes of a into the first j notes
// of b. A cell is reachable only when both prefixes contain equally many held notes, which forces
// the k-th held note of a to pair with the k-th held note of b. Neither side may have more than
// six notes, since the arrays have room for no more.
std::uint32_t alignment_cost(const PhraseCandidate& a, const PhraseCandidate& b, unsigned held_mask,
                             std::uint32_t move_weight, std::uint32_t voice_weight) {
    constexpr std::uint32_t kUnreached = kUnreachedAlignment;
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
    // The top row only adds voices of b. It closes at b's first held note, because no note of a
    // has been consumed to match it.
    for (std::size_t j = 1; j <= n; ++j)
        cost[j] = held_b[j] == 0 ? std::min(cost[j - 1] + voice_weight, kUnreached) : kUnreached;
    std::uint32_t held_a = 0;
    for (std::size_t i = 0; i < m; ++i) {
        held_a += (held_mask >> a.notes.items[i].string) & 1u;
        const std::int32_t pitch_a = a.notes.items[i].pitch;
        // One row is reused for the whole table, so diag must save the upper-left value before
        // cost[0] is overwritten; the inner loop does the same through up.
        std::uint32_t diag = cost[0];
        std::uint32_t left = held_a == 0 ? std::min(cost[0] + voice_weight, kUnreached) : kUnreached;
        cost[0] = left;
        for (std::size_t j = 1; j <= n; ++j) {
            const std::int32_t delta = pitch_a - pitch_b[j - 1];
            const auto distance = static_cast<std::uint32_t>(delta < 0 ? -delta : delta);
            const std::uint32_t up = cost[j];
            // Matching competes with dropping and adding. With one unheld note each, 60 and 62, a
            // move weight of 3 and a voice weight of 2, the match costs 6 but a drop plus an add
            // costs 4, so 4 wins.
            std::uint32_t best = diag + move_weight * distance;
            best = std::min(best, up + voice_weight);
            best = std::min(best, left + voice_weight);
            diag = up;
            // Clamping returns any sum built on an unreachable cell to the exact marker, so the
            // excess does not build up from cell to cell.
            left = held_a == held_b[j] ? std::min(best, kUnreached) : kUnreached;
            cost[j] = left;
        }
    }
    return cost[n];
}

namespace {

// Four 32-bit lanes (SSE2, part of the x86-64 baseline). Every value stays below 2^31, so signed
// lane comparisons order them correctly.
using Lanes = std::int32_t __attribute__((vector_size(16)));

// With vector operands the conditional selects lane by lane, so each lane gets its own minimum.
Lanes lanes_min(Lanes x, Lanes y) { return x < y ? x : y; }

}  // namespace

void alignment_costs4(const PhraseCandidate& a, const std::array<const PhraseCandidate*, 4>& b,
                      const std::array<unsigned, 4>& held_masks, std::uint32_t move_weight,
                      std::uint32_t voice_weight, std::array<std::uint32_t, 4>& out) {
    // These lanes must equal kUnreachedAlignment, since callers test the results against that
    // constant.
    const Lanes unreached = {1 << 30, 1 << 30, 1 << 30, 1 << 30};
    const auto vw = static_cast<std::int32_t>(voice_weight);
    const auto mw = static_cast<std::int32_t>(move_weight);
    const Lanes voice = {vw, vw, vw, vw};
    const Lanes move = {mw, mw, mw, mw};

    // Lane k holds candidate b[k]; a lane shorter than the longest keeps its last prefix count and
    // a zero pitch past its end. Cells past a lane's own note count never feed the cells before
    // them, so its final cell is read at its own count.
    std::size_t n = 0;
    for (const PhraseCandidate* c : b) n = std::max<std::size_t>(n, c->notes.count);
    Lanes pitch_b[6] = {};
    Lanes held_b[7] = {};
    for (std::size_t k = 0; k < 4; ++k) {
        const PhraseNotes& notes = b[k]->notes;
        for (std::size_t j = 0; j < n; ++j) {
            const bool real = j < notes.count;
            pitch_b[j][k] = real ? notes.items[j].pitch : 0;
            held_b[j + 1][k] = held_b[j][k] + (real ? (held_masks[k] >> notes.items[j].string) & 1u : 0u);
        }
    }
    Lanes cost[7];
    cost[0] = Lanes{0, 0, 0, 0};
    for (std::size_t j = 1; j <= n; ++j)
        cost[j] = held_b[j] == 0 ? lanes_min(cost[j - 1] + voice, unreached) : unreached;

    Lanes held_a = {0, 0, 0, 0};
    for (std::size_t i = 0; i < a.notes.count; ++i) {
        const std::uint64_t string = a.notes.items[i].string;
        // The held count of a differs per lane because each mask describes a different pair.
        for (std::size_t k = 0; k < 4; ++k) held_a[k] += static_cast<std::int32_t>((held_masks[k] >> string) & 1u);
        const std::int32_t pa = a.notes.items[i].pitch;
        const Lanes pitch_a = {pa, pa, pa, pa};
        Lanes diag = cost[0];
        Lanes left = held_a == 0 ? lanes_min(cost[0] + voice, unreached) : unreached;
        cost[0] = left;
        for (std::size_t j = 1; j <= n; ++j) {
            const Lanes delta = pitch_a - pitch_b[j - 1];
            const Lanes distance = delta < 0 ? -delta : delta;
            const Lanes up = cost[j];
            Lanes best = diag + move * distance;
            best = lanes_min(best, up + voice);
            best = lanes_min(best, left + voice);
            diag = up;
            left = held_a == held_b[j] ? lanes_min(best, unreached) : unreached;
            cost[j] = left;
        }
    }
    // With note counts 3 and 5 in two lanes the loops run to 5, yet the first lane's answer is in
    // cost[3].
    for (std::size_t k = 0; k < 4; ++k) out[k] = static_cast<std::uint32_t>(cost[b[k]->notes.count][k]);
}

}  // namespace fret::detail
