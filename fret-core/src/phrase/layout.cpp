/*
 * Checks the size of a phrase problem and plans how to walk it before any costly work starts.
 * check_phrase_layout rejects bad input, eligible_candidates lists the usable voicings per step,
 * and plan_phrase_order picks the step order. check_evaluation_budgets then compares the work
 * counted for that order with the configured limits. The layout check has to come first, since the
 * later functions take locks and list sizes as given.
 */
#include "fret/phrase_layout.hpp"

#include "phrase/saturating.hpp"
#include "support/internal_error.hpp"

namespace fret {

std::expected<void, PhraseArrangementError> check_phrase_layout(const std::vector<PhraseStep>& steps,
                                                                std::uint64_t step_limit,
                                                                const PhraseArrangementConfig& config) {
    using Error = PhraseArrangementError;
    if (steps.empty()) return std::unexpected(Error::no_steps());
    if (steps.size() > step_limit) {
        // The limit itself selects the message: the general maximum gets the plain error, another
        // limit the one for constrained phrases.
        if (step_limit == kMaxPhraseSteps) return std::unexpected(Error::too_many_steps(steps.size()));
        return std::unexpected(Error::too_many_constrained_steps(steps.size(), step_limit));
    }
    // Budgets equal to their maximum are accepted.
    if (config.candidate_edges_budget > kMaxCandidateEdgesBudget ||
        config.path_search_budget > kMaxPathSearchBudget)
        return std::unexpected(Error::invalid_budgets());
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const auto count = steps[s].candidates.size();
        if (count == 0) return std::unexpected(Error::no_eligible_voicings(s));
        if (count > kMaxPhraseCandidates) return std::unexpected(Error::too_many_voicings(s, count));
        // Locks are 0-based, so with 5 voicings a lock of 4 is the last valid one and 5 is
        // missing.
        if (steps[s].locked && *steps[s].locked >= count)
            return std::unexpected(Error::missing_locked_voicing(s, *steps[s].locked));
    }
    return {};
}

// A locked step offers its one locked index, and other steps offer all of theirs in ascending
// order. The lock is not range-checked here.
EligibleLists eligible_candidates(const std::vector<PhraseStep>& steps) {
    EligibleLists eligible(steps.size());
    for (std::size_t s = 0; s < steps.size(); ++s) {
        if (steps[s].locked) {
            eligible[s].push_back(*steps[s].locked);
            continue;
        }
        eligible[s].resize(steps[s].candidates.size());
        for (std::size_t c = 0; c < eligible[s].size(); ++c) eligible[s][c] = c;
    }
    return eligible;
}

PhraseLayout plan_phrase_order(std::uint64_t step_count, const EligibleLists& eligible, bool cyclic) {
    support::require_invariant(step_count >= 2 && eligible.size() == step_count,
                               "phrase order: two or more steps, one eligible list each");
    PhraseLayout layout;
    if (cyclic) {
        // A cyclic phrase may start at any step, and the path count is multiplied by the size of
        // the first list, so the shortest list goes first. On a tie the earlier step stays.
        for (std::uint64_t s = 1; s < step_count; ++s)
            if (eligible[s].size() < eligible[layout.start].size()) layout.start = s;
        layout.transitions = step_count;
    } else {
        layout.transitions = step_count - 1;
    }
    layout.order.resize(step_count);
    // Rotates the steps: start 2 of 4 gives 2, 3, 0, 1. An open phrase keeps start 0 and its
    // natural order.
    for (std::uint64_t k = 0; k < step_count; ++k) layout.order[k] = (layout.start + k) % step_count;
    return layout;
}

// Cyclic lists of 3, 2 and 4 voicings give 6 + 8 + 12 = 26 edges. The walk starts at the list of
// 2, so the sizes run 2, 4, 3 and one pass costs 4 + 12 + 3 = 19, or 38 for both starting
// voicings.
EvaluationCounts count_evaluations(const PhraseLayout& layout, const EligibleLists& eligible) {
    using detail::sat_add;
    using detail::sat_mul;
    const std::uint64_t n = eligible.size();
    EvaluationCounts counts;
    for (std::uint64_t t = 0; t < layout.transitions; ++t)
        counts.candidate_edges = sat_add(
            counts.candidate_edges, sat_mul(eligible[t].size(), eligible[(t + 1) % n].size()));
    // Fewer transitions than steps means an open phrase, where one pass over the edges is enough.
    if (layout.transitions < n) {
        counts.path_evaluations = counts.candidate_edges;
        return counts;
    }
    auto size_at = [&](std::uint64_t k) -> std::uint64_t { return eligible[layout.order[k]].size(); };
    // With the first voicing fixed, entering the second step costs one evaluation per voicing
    // there, and closing the cycle costs one per voicing of the last step.
    std::uint64_t pass = size_at(1);
    for (std::uint64_t k = 2; k < n; ++k) pass = sat_add(pass, sat_mul(size_at(k - 1), size_at(k)));
    pass = sat_add(pass, size_at(n - 1));
    counts.path_evaluations = sat_mul(size_at(0), pass);
    return counts;
}

// Edges are checked before paths, so a phrase over both limits reports the edge budget. Work equal
// to a limit passes.
std::expected<void, PhraseArrangementError> check_evaluation_budgets(
    const PhraseLayout& layout, const EligibleLists& eligible, const PhraseArrangementConfig& config) {
    const EvaluationCounts counts = count_evaluations(layout, eligible);
    if (counts.candidate_edges > config.candidate_edges_budget)
        return std::unexpected(PhraseArrangementError::budget_exceeded(
            ArrangementBudget::CandidateEdges, counts.candidate_edges, config.candidate_edges_budget));
    if (counts.path_evaluations > config.path_search_budget)
        return std::unexpected(PhraseArrangementError::budget_exceeded(
            ArrangementBudget::PathSearch, counts.path_evaluations, config.path_search_budget));
    return {};
}

}  // namespace fret
