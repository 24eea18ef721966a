/*
 * Finds the cheapest route through the transition tables, one candidate per step, by dynamic
 * programming along the layout's order. An open phrase needs one forward pass; a cyclic one needs
 * a pass for each eligible start, because the closing transition depends on where the route began.
 * Each pass fills costs and back pointers, and the pointers of the best pass are kept and read
 * back into a selection at the end. All passes draw on one evaluation budget, and reaching it ends
 * the search with an error, even if a route was already found.
 */
#include "fret/phrase_search.hpp"

#include <optional>

#include "phrase/saturating.hpp"
#include "support/internal_error.hpp"

namespace fret {
namespace {

// Doubles as the starting value for minimums, so any real total replaces it.
constexpr std::uint64_t kUnreachable = UINT64_MAX;

struct PassResult {
    std::uint64_t total = kUnreachable;
    std::uint64_t end = 0;  // eligible position in the last order step
};

// Works with three index spaces: k is a position in the order, layout_.order[k] is the step there,
// and costs are stored by eligible position, which phrase_.eligible maps to a candidate index. It
// holds references to its inputs, so they must outlive it, and evaluations_ is not reset, so an
// object serves one run.
class PathSearch {
public:
    PathSearch(const PreparedPhrase& phrase, const TransitionTables& tables,
               const PhraseLayout& layout, const PhraseArrangementConfig& config)
        : phrase_(phrase), tables_(tables), layout_(layout), config_(config) {
        const std::size_t n = layout_.order.size();
        cost_.resize(n);
        back_.resize(n);
        best_back_.resize(n);
        statics_.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t size = phrase_.eligible[layout_.order[k]].size();
            cost_[k].resize(size);
            back_[k].resize(size);
            best_back_[k].resize(size);
            for (std::uint64_t c = 0; c < size; ++c) statics_[k].push_back(static_cost(k, c));
        }
    }

    std::expected<PhraseRoute, PhraseArrangementError> run() {
        // As many transitions as steps means the last step leads back to the first.
        const bool cyclic = layout_.transitions == layout_.order.size();
        const std::uint64_t start_count = cost_[0].size();
        std::optional<PassResult> best;
        std::uint64_t best_start = 0;
        const std::uint64_t passes = cyclic ? start_count : 1;
        for (std::uint64_t s = 0; s < passes; ++s) {
            // A cyclic pass opens only candidate s, so each route found in it is known to begin
            // there and can be closed against s. An open pass starts from all candidates at once.
            for (std::uint64_t c = 0; c < start_count; ++c)
                cost_[0][c] = (!cyclic || c == s) ? statics_[0][c] : kUnreachable;
            auto pass = run_pass(cyclic, s);
            if (!pass) return std::unexpected(pass.error());
            // Strictly smaller is required, so the lowest start wins among equally cheap cycles.
            if (pass->total != kUnreachable && (!best || pass->total < best->total)) {
                best = *pass;
                // Swapping must happen before the next pass, which would overwrite the pointers
                // that read_back needs; it also avoids copying them.
                best_back_.swap(back_);  // the next pass rewrites every back pointer it reads
                best_start = s;
            }
        }
        if (!best) return std::unexpected(PhraseArrangementError::no_route());
        return read_back(*best, best_back_, cyclic, best_start);
    }

private:
    std::uint64_t static_cost(std::size_t k, std::uint64_t position) const {
        const std::uint64_t step = layout_.order[k];
        return phrase_.candidates[step][phrase_.eligible[step][position]].static_cost;
    }

    // Counts `count` evaluations, or reports that the budget would be passed.
    std::expected<void, PhraseArrangementError> spend(std::uint64_t count) {
        // Since evaluations_ never exceeds the budget, the subtraction cannot wrap, whereas adding
        // count first could. With a budget of 10 and 8 spent, a count of 2 is accepted and 3 is
        // refused.
        if (count > config_.path_search_budget - evaluations_) {
            return std::unexpected(PhraseArrangementError::budget_reached(
                ArrangementBudget::PathSearch, config_.path_search_budget, config_.path_search_budget));
        }
        evaluations_ += count;
        return {};
    }

    // Extends the costs already seeded in cost_[0] one order position at a time. The returned
    // total stays kUnreachable when no end can be reached, which is a normal result; only a spent
    // budget is an error.
    std::expected<PassResult, PhraseArrangementError> run_pass(bool cyclic, std::uint64_t start) {
        const std::size_t n = layout_.order.size();
        for (std::size_t k = 1; k < n; ++k) {
            // Table t covers step t to step t + 1, wrapping at the end, so looking it up by the
            // earlier step relies on the order visiting consecutive steps.
            const TransitionTable& table = tables_.tables[layout_.order[k - 1]];
            const auto& prev = cost_[k - 1];
            auto& next = cost_[k];
            auto& back = back_[k];
            const auto& statics = statics_[k];
            std::fill(next.begin(), next.end(), kUnreachable);
            // Rows outer keeps the table reads contiguous; visiting rows in ascending order and
            // replacing only on a strictly smaller total still keeps the lowest predecessor.
            for (std::uint64_t i = 0; i < prev.size(); ++i) {
                // Skipping is required, not just faster: adding to UINT64_MAX would wrap to a
                // small total and look like the best route. Skipped rows also cost no budget.
                if (prev[i] == kUnreachable) continue;
                // A row is charged in full before it is read, including entries that turn out to
                // be refused.
                if (auto spent = spend(next.size()); !spent) return std::unexpected(spent.error());
                const std::uint64_t* row = table.costs.data() + i * table.columns;
                const std::uint64_t from = prev[i];
                for (std::uint64_t j = 0; j < next.size(); ++j) {
                    if (row[j] == kRefusedTransition) continue;
                    // No saturation needed: a transition costs below 2^32 and a static cost below
                    // 2^23, so even 4096 steps of them stay far below 2^63.
                    const std::uint64_t total = from + row[j] + statics[j];
                    // With previous costs 5 and 4, row entries 3 and 4 and a static cost of 2,
                    // both predecessors total 10, and the pointer stays at row 0.
                    if (total < next[j]) {
                        next[j] = total;
                        back[j] = i;
                    }
                }
            }
        }
        PassResult result;
        const auto& last = cost_[n - 1];
        if (!cyclic) {
            for (std::uint64_t g = 0; g < last.size(); ++g)
                if (last[g] < result.total) result = {last[g], g};
            return result;
        }
        // The last step's table leads back to the first step, and only its column for this pass's
        // start applies. Each reachable end is charged one evaluation, refused or not.
        const TransitionTable& closing = tables_.tables[layout_.order[n - 1]];
        for (std::uint64_t g = 0; g < last.size(); ++g) {
            if (last[g] == kUnreachable) continue;
            if (auto spent = spend(1); !spent) return std::unexpected(spent.error());
            const std::uint64_t entry = closing.at(g, start);
            if (entry == kRefusedTransition) continue;
            const std::uint64_t total = detail::sat_add(last[g], entry);
            if (total < result.total) result = {total, g};
        }
        return result;
    }

    // Walks from the best end to the first position, translating each eligible position to a
    // candidate index and storing it under its step, so the selection is in phrase order whatever
    // the layout's order.
    PhraseRoute read_back(const PassResult& best, const std::vector<std::vector<std::uint64_t>>& back,
                          bool cyclic, std::uint64_t start) const {
        const std::size_t n = layout_.order.size();
        PhraseRoute route;
        route.selection.resize(n);
        route.total_cost = best.total;
        route.path_evaluations = evaluations_;
        std::uint64_t position = best.end;
        for (std::size_t k = n; k-- > 0;) {
            const std::uint64_t step = layout_.order[k];
            route.selection[step] = phrase_.eligible[step][position];
            // Pointers of unreached cells may be left over from earlier passes, but a chain from a
            // reached end passes only through cells written in the same pass.
            if (k > 0) position = back[k][position];
        }
        // Only the start had a finite seed in a cyclic pass, so the chain must end on it.
        support::require_invariant(!cyclic || position == start,
                                   "phrase path: a cyclic route returns to its start candidate");
        return route;
    }

    const PreparedPhrase& phrase_;
    const TransitionTables& tables_;
    const PhraseLayout& layout_;
    const PhraseArrangementConfig& config_;
    std::vector<std::vector<std::uint64_t>> cost_;
    std::vector<std::vector<std::uint64_t>> back_;
    std::vector<std::vector<std::uint64_t>> best_back_;
    std::vector<std::vector<std::uint64_t>> statics_;  // static cost per order position and eligible position
    std::uint64_t evaluations_ = 0;
};

}  // namespace

std::expected<PhraseRoute, PhraseArrangementError> search_phrase_path(
    const PreparedPhrase& phrase, const TransitionTables& tables, const PhraseLayout& layout,
    const PhraseArrangementConfig& config) {
    support::require_invariant(layout.order.size() >= 2 && tables.tables.size() == layout.transitions,
                               "phrase path: two or more steps and one table per transition");
    PathSearch search(phrase, tables, layout, config);
    return search.run();
}

}  // namespace fret
