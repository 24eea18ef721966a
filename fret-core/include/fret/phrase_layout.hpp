// Phrase arrangement inputs, the checks made before any work, the order steps are visited in,
// and the up-front count of the evaluations each budget will need.
//
// A phrase is linear, or cyclic (its last step also leads back to the first). An arrangement that
// would exceed a budget is refused whole; no candidate list is ever shortened to fit.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "fret/fretted_voicing.hpp"
#include "fret/phrase_error.hpp"

namespace fret {

inline constexpr std::uint64_t kMaxPhraseSteps = 64;
inline constexpr std::uint64_t kMaxConstrainedPhraseSteps = 4096;
inline constexpr std::uint64_t kMaxPhraseCandidates = 256;
inline constexpr std::uint64_t kMaxCandidateEdgesBudget = 4'194'304;
inline constexpr std::uint64_t kMaxPathSearchBudget = 64'000'000;

struct PhraseStep {
    std::optional<std::uint64_t> locked;      // the only candidate this step may use
    std::vector<FrettedVoicing> candidates;   // 1..=256
    bool operator==(const PhraseStep&) const = default;
};

struct PhraseArrangementConfig {
    std::uint64_t candidate_edges_budget = 0;  // at most 4,194,304
    std::uint64_t path_search_budget = 0;      // at most 64,000,000
    // Moved semitones, added or dropped voices, bass motion, top motion, position shift, fret
    // travel, fingers lifted or placed, changed strings.
    std::array<std::uint16_t, 8> transition_weights{};
    std::uint16_t span_weight = 0;
    std::uint16_t fingers_weight = 0;
    std::uint16_t barre_weight = 0;
    bool cyclic = false;
    bool operator==(const PhraseArrangementConfig&) const = default;
};

using EligibleLists = std::vector<std::vector<std::uint64_t>>;

struct PhraseLayout {
    std::vector<std::uint64_t> order;  // step indices in visiting order
    std::uint64_t transitions = 0;     // steps when cyclic, steps - 1 when linear
    std::uint64_t start = 0;
    bool operator==(const PhraseLayout&) const = default;
};

std::expected<void, PhraseArrangementError> check_phrase_layout(const std::vector<PhraseStep>& steps,
                                                                std::uint64_t step_limit,
                                                                const PhraseArrangementConfig& config);
// The locked index alone, or every candidate index in order.
EligibleLists eligible_candidates(const std::vector<PhraseStep>& steps);
// Only for two or more steps.
PhraseLayout plan_phrase_order(std::uint64_t step_count, const EligibleLists& eligible, bool cyclic);

struct EvaluationCounts {
    std::uint64_t candidate_edges = 0;
    std::uint64_t path_evaluations = 0;
    bool operator==(const EvaluationCounts&) const = default;
};
// Saturating counts of the work the tables and the path search will need.
EvaluationCounts count_evaluations(const PhraseLayout& layout, const EligibleLists& eligible);
std::expected<void, PhraseArrangementError> check_evaluation_budgets(
    const PhraseLayout& layout, const EligibleLists& eligible, const PhraseArrangementConfig& config);

}  // namespace fret
