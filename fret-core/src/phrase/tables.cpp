/*
 * Fills one cost table per transition, with a row for each eligible candidate of the earlier step
 * and a column for each of the later one. Every row is handled in two phases: first each pair is
 * counted against the budget and offered to the admission hook, then the row is costed in groups
 * of four columns. Refused pairs are marked in the table itself, and the costing phase leaves
 * those marks in place.
 */
#include "fret/phrase_tables.hpp"
#include "phrase/pair_cost.hpp"
#include "support/internal_error.hpp"

namespace fret {
namespace {

// Costs one row: the string features pair by pair, the alignments four columns at a time.
void cost_row(const PhraseCandidate& a, const std::vector<PhraseCandidate>& later,
              const std::vector<std::uint64_t>& columns, const std::array<std::uint16_t, 8>& weights,
              std::uint64_t* row) {
    const std::size_t count = columns.size();
    // Six columns make two groups; the second evaluates columns 4, 5, 5, 5 and stores only the
    // first two lanes.
    for (std::size_t c = 0; c < count; c += 4) {
        std::array<const PhraseCandidate*, 4> group{};
        std::array<unsigned, 4> held{};
        std::array<std::uint64_t, 4> other{};
        for (std::size_t k = 0; k < 4; ++k) {
            // A short last group repeats its last column; the extra lanes are not stored.
            const std::size_t column = std::min(c + k, count - 1);
            group[k] = &later[columns[column]];
            const detail::PairFeatures features = detail::pair_features(a, *group[k], weights);
            held[k] = features.held_mask;
            other[k] = features.cost;
        }
        std::array<std::uint32_t, 4> aligned{};
        detail::alignment_costs4(a, group, held, weights[0], weights[1], aligned);
        for (std::size_t k = 0; k < 4 && c + k < count; ++k) {
            support::require_invariant(aligned[k] < detail::kUnreachedAlignment,
                                       "voice alignment: the final cell is reachable");
            // Costs are computed for refused pairs too, as lanes run together, but storing one
            // here would make the pair available to the search again.
            if (row[c + k] != kRefusedTransition) row[c + k] = other[k] + aligned[k];
        }
    }
}

}  // namespace

std::expected<TransitionTables, PhraseArrangementError> build_transition_tables(
    const PreparedPhrase& phrase, const PhraseLayout& layout, const PhraseArrangementConfig& config,
    const AdmissionHook& admission) {
    const std::uint64_t n = phrase.candidates.size();
    TransitionTables out;
    out.tables.resize(layout.transitions);
    for (std::uint64_t t = 0; t < layout.transitions; ++t) {
        const std::uint64_t to = (t + 1) % n;
        const auto& rows = phrase.eligible[t];
        const auto& cols = phrase.eligible[to];
        TransitionTable& table = out.tables[t];
        table.columns = cols.size();
        // The zero fill gives cost_row a defined value to compare with the refusal mark.
        table.costs.assign(rows.size() * cols.size(), 0);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const PhraseCandidate& a = phrase.candidates[t][rows[r]];
            std::uint64_t* row = table.costs.data() + r * cols.size();
            for (std::size_t c = 0; c < cols.size(); ++c) {
                // Testing before counting lets a budget of 6 cover exactly six pairs and fail at
                // the seventh. Refused pairs count as well.
                if (out.evaluations == config.candidate_edges_budget)
                    return std::unexpected(PhraseArrangementError::budget_reached(
                        ArrangementBudget::CandidateEdges, config.candidate_edges_budget,
                        config.candidate_edges_budget));
                ++out.evaluations;
                const PhraseCandidate& b = phrase.candidates[to][cols[c]];
                if (admission && !admission(t, to, *a.voicing, *b.voicing)) row[c] = kRefusedTransition;
            }
            // Must follow the admission loop, because it reads the marks that loop leaves.
            cost_row(a, phrase.candidates[to], cols, config.transition_weights, row);
        }
    }
    return out;
}

}  // namespace fret
