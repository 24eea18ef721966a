#include "fret/phrase_tables.hpp"

namespace fret {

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
        table.costs.resize(rows.size() * cols.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const PhraseCandidate& a = phrase.candidates[t][rows[r]];
            for (std::size_t c = 0; c < cols.size(); ++c) {
                if (out.evaluations == config.candidate_edges_budget)
                    return std::unexpected(PhraseArrangementError::budget_reached(
                        ArrangementBudget::CandidateEdges, config.candidate_edges_budget,
                        config.candidate_edges_budget));
                ++out.evaluations;
                const PhraseCandidate& b = phrase.candidates[to][cols[c]];
                std::uint64_t& cell = table.costs[r * cols.size() + c];
                if (admission && !admission(t, to, *a.voicing, *b.voicing)) {
                    cell = kRefusedTransition;
                    continue;
                }
                cell = cost_transition(a, b, config.transition_weights);
            }
        }
    }
    return out;
}

}  // namespace fret
