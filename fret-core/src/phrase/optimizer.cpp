/*
 * Turns a list of phrase steps into a scored plan by running the stages in a fixed order: layout
 * check, candidate preparation, ordering, budget check, transition tables, path search and final
 * scoring. Each stage feeds the next, and the first one to return an error ends the run with that
 * error. Both public entry points share this one routine and differ only in whether an admission
 * hook is passed.
 */
#include "fret/phrase_optimizer.hpp"
#include "fret/phrase_search.hpp"

namespace fret {
namespace {

std::expected<PhrasePlan, PhraseArrangementError> optimize(const std::vector<PhraseStep>& steps,
                                                           const PhraseArrangementConfig& config,
                                                           std::uint64_t step_limit,
                                                           const AdmissionHook& admission) {
    if (auto checked = check_phrase_layout(steps, step_limit, config); !checked)
        return std::unexpected(checked.error());
    auto phrase = prepare_phrase_candidates(steps, config);
    if (!phrase) return std::unexpected(phrase.error());

    // A lone step has no neighbour to search towards, and search_phrase_path requires at least two
    // steps, so this case picks its candidate directly.
    if (steps.size() == 1) {
        const auto& candidates = phrase->candidates[0];
        std::optional<std::uint64_t> best;
        for (std::uint64_t index : phrase->eligible[0]) {
            const PhraseCandidate& c = candidates[index];
            // In a cyclic phrase of one step the candidate is followed by itself, so the hook is
            // asked about the pair 0 to 0.
            if (admission && config.cyclic && !admission(0, 0, *c.voicing, *c.voicing)) continue;
            // The strict comparison keeps the earliest eligible candidate on a tie: static costs
            // 5, 3, 3 select the second.
            if (!best || c.static_cost < candidates[*best].static_cost) best = index;
        }
        if (!best) return std::unexpected(PhraseArrangementError::no_route());
        return score_phrase_plan(*phrase, {*best}, config, 0, 0);
    }

    const PhraseLayout layout = plan_phrase_order(steps.size(), phrase->eligible, config.cyclic);
    if (auto checked = check_evaluation_budgets(layout, phrase->eligible, config); !checked)
        return std::unexpected(checked.error());
    auto tables = build_transition_tables(*phrase, layout, config, admission);
    if (!tables) return std::unexpected(tables.error());
    auto route = search_phrase_path(*phrase, *tables, layout, config);
    if (!route) return std::unexpected(route.error());
    return score_phrase_plan(*phrase, route->selection, config, tables->evaluations,
                             route->path_evaluations);
}

}  // namespace

std::expected<PhrasePlan, PhraseArrangementError> optimize_phrase_voicings(
    const std::vector<PhraseStep>& steps, const PhraseArrangementConfig& config,
    std::uint64_t step_limit) {
    return optimize(steps, config, step_limit, AdmissionHook{});
}

std::expected<PhrasePlan, PhraseArrangementError> optimize_phrase_voicings_with_limit(
    const std::vector<PhraseStep>& steps, const PhraseArrangementConfig& config,
    std::uint64_t step_limit, const AdmissionHook& admission) {
    return optimize(steps, config, step_limit, admission);
}

}  // namespace fret
