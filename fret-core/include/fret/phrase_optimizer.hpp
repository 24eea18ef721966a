// Entry points of the phrase arrangement and the scored plan they return.
//
// `optimize_phrase_voicings` arranges a phrase with no admission hook (callers pass a step limit
// of 64); `optimize_phrase_voicings_with_limit` also asks the caller's hook whether each
// transition is physically possible. Budgets are checked before any work; failures leave nothing
// partial behind.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "fret/phrase_error.hpp"
#include "fret/phrase_layout.hpp"
#include "fret/phrase_tables.hpp"
#include "fret/transition.hpp"

namespace fret {

struct StepShape {
    std::optional<std::uint8_t> fingers_used;  // present when the candidate is playable
    std::optional<std::uint8_t> lowest_fret;
    std::uint8_t barre_state = 0;  // 0 no barre, 1 barre, 2 not playable
    std::uint8_t fretted_strings = 0;
    std::uint8_t span = 0;
    bool operator==(const StepShape&) const = default;
};

struct PlannedTransition {
    TransitionExplanation explanation;
    std::uint64_t from_step = 0;
    std::uint64_t to_step = 0;
    TransitionCosts costs{};
    bool operator==(const PlannedTransition&) const = default;
};

struct PhrasePlan {
    std::vector<std::uint64_t> selection;  // chosen candidate per step, step order
    std::vector<StepShape> step_shapes;
    std::vector<std::uint64_t> step_costs;
    std::vector<PlannedTransition> transitions;
    std::uint64_t total_cost = 0;
    std::uint64_t candidate_edges_evaluated = 0;
    std::uint64_t path_evaluations = 0;
    bool cyclic = false;
    bool operator==(const PhrasePlan&) const = default;
};

std::expected<PhrasePlan, PhraseArrangementError> optimize_phrase_voicings(
    const std::vector<PhraseStep>& steps, const PhraseArrangementConfig& config,
    std::uint64_t step_limit);

std::expected<PhrasePlan, PhraseArrangementError> optimize_phrase_voicings_with_limit(
    const std::vector<PhraseStep>& steps, const PhraseArrangementConfig& config,
    std::uint64_t step_limit, const AdmissionHook& admission);

// Explains and totals a chosen selection; admission is not consulted again.
PhrasePlan score_phrase_plan(const PreparedPhrase& phrase, const std::vector<std::uint64_t>& selection,
                             const PhraseArrangementConfig& config, std::uint64_t candidate_edges,
                             std::uint64_t path_evaluations);

}  // namespace fret
