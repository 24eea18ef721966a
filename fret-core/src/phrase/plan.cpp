/*
 * Builds the final plan from one selected candidate per step, recomputing its shapes, costs and
 * transitions from the candidates themselves. Static costs are added first, then the components of
 * each transition, all into one saturating total. The evaluation counts are only copied through
 * from the caller.
 */
#include "fret/phrase_optimizer.hpp"
#include "phrase/saturating.hpp"
#include "support/internal_error.hpp"

namespace fret {

PhrasePlan score_phrase_plan(const PreparedPhrase& phrase, const std::vector<std::uint64_t>& selection,
                             const PhraseArrangementConfig& config, std::uint64_t candidate_edges,
                             std::uint64_t path_evaluations) {
    const std::uint64_t n = phrase.candidates.size();
    support::require_invariant(selection.size() == n && n > 0,
                               "phrase plan: one selected candidate per step");
    PhrasePlan plan;
    plan.selection = selection;
    plan.cyclic = config.cyclic;
    plan.candidate_edges_evaluated = candidate_edges;
    plan.path_evaluations = path_evaluations;
    // Entries of selection index the step's full candidate list, not its eligible list, and the
    // check comes before the access.
    auto chosen = [&](std::uint64_t step) -> const PhraseCandidate& {
        support::require_invariant(selection[step] < phrase.candidates[step].size(),
                                   "phrase plan: selected candidates exist");
        return phrase.candidates[step][selection[step]];
    };
    for (std::uint64_t s = 0; s < n; ++s) {
        const PhraseCandidate& c = chosen(s);
        plan.step_shapes.push_back({c.playable ? std::optional<std::uint8_t>(c.fingers_used) : std::nullopt,
                                    c.lowest_fret, c.barre_state, c.fretted_strings, c.span});
        plan.step_costs.push_back(c.static_cost);
        plan.total_cost = detail::sat_add(plan.total_cost, c.static_cost);
    }
    // A cyclic phrase gains the closing transition: three steps give 0 to 1, 1 to 2 and 2 to 0,
    // where an open phrase stops after two. One cyclic step yields 0 to 0.
    const std::uint64_t transitions = config.cyclic ? n : n - 1;
    for (std::uint64_t t = 0; t < transitions; ++t) {
        const std::uint64_t to = (t + 1) % n;
        auto [explanation, costs] = explain_transition(chosen(t), chosen(to), config.transition_weights);
        for (auto component : costs) plan.total_cost = detail::sat_add(plan.total_cost, component);
        plan.transitions.push_back({std::move(explanation), t, to, costs});
    }
    return plan;
}

}  // namespace fret
