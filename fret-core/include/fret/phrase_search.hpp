// Exact cheapest route through a phrase of two or more steps: a dynamic programme over the
// layout's visiting order, one pass for a linear phrase and one per start candidate for a cyclic
// one. Ties keep the earliest candidate; there is no partial answer.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "fret/phrase_error.hpp"
#include "fret/phrase_layout.hpp"
#include "fret/phrase_tables.hpp"

namespace fret {

struct PhraseRoute {
    std::vector<std::uint64_t> selection;  // per step, in step order: the chosen candidate index
    std::uint64_t total_cost = 0;
    std::uint64_t path_evaluations = 0;
    bool operator==(const PhraseRoute&) const = default;
};

std::expected<PhraseRoute, PhraseArrangementError> search_phrase_path(
    const PreparedPhrase& phrase, const TransitionTables& tables, const PhraseLayout& layout,
    const PhraseArrangementConfig& config);

}  // namespace fret
