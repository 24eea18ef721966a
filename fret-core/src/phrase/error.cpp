/*
 * Builds the error values of phrase arrangement, pairing each kind with a ready-to-show message.
 * The factories go through make, and those about a budget also attach which budget it was. Callers
 * pass steps and voicings as 0-based indices, which one_based turns into the numbers a reader
 * sees, while counts and limits are printed unchanged.
 */
#include <fmt/format.h>

#include "fret/phrase_error.hpp"
#include "fret/phrase_layout.hpp"

namespace fret {
namespace {

using Kind = PhraseArrangementErrorKind;

// 1-based display of a 0-based index; the largest index still prints its true successor.
std::string one_based(std::uint64_t index) {
    // Adding 1 to the largest index would wrap to 0, so its successor is written out as text.
    return index == UINT64_MAX ? std::string("18446744073709551616") : fmt::format("{}", index + 1);
}

// budget stays empty unless a factory passes one, so its presence tells budget errors apart from
// the rest.
PhraseArrangementError make(Kind kind, std::string message,
                            std::optional<ArrangementBudget> budget = std::nullopt) {
    return {kind, std::move(message), budget};
}

}  // namespace

const char* arrangement_budget_name(ArrangementBudget budget) {
    // A value other than CandidateEdges reads as PathSearch, so a new enumerator needs its own
    // branch here.
    return budget == ArrangementBudget::CandidateEdges ? "CandidateEdges" : "PathSearch";
}

PhraseArrangementError PhraseArrangementError::no_steps() {
    return make(Kind::NoSteps, "Add a progression step before arranging");
}
PhraseArrangementError PhraseArrangementError::no_route() {
    return make(Kind::NoRoute, "No route satisfies the supplied physical transition constraints");
}
// Takes the limit as an argument because it varies with the caller, whereas too_many_steps prints
// the fixed kMaxPhraseSteps.
PhraseArrangementError PhraseArrangementError::too_many_constrained_steps(std::uint64_t steps,
                                                                          std::uint64_t limit) {
    return make(Kind::TooManyConstrainedSteps,
                fmt::format("A constrained phrase has {} steps; the limit is {}", steps, limit));
}
PhraseArrangementError PhraseArrangementError::too_many_steps(std::uint64_t steps) {
    return make(Kind::TooManySteps,
                fmt::format("A phrase has {} steps; the limit is {}", steps, kMaxPhraseSteps));
}
// Only the step is an index here: step 0 yields "Step 1 has no eligible voicings".
PhraseArrangementError PhraseArrangementError::no_eligible_voicings(std::uint64_t step) {
    return make(Kind::NoEligibleVoicings, fmt::format("Step {} has no eligible voicings", one_based(step)));
}
// step is shifted to 1-based but count is a quantity and must not be.
PhraseArrangementError PhraseArrangementError::too_many_voicings(std::uint64_t step, std::uint64_t count) {
    return make(Kind::TooManyVoicings, fmt::format("Step {} has {} voicings; the limit is {}",
                                                   one_based(step), count, kMaxPhraseCandidates));
}
// Uses the given text as the whole message, with no step or voicing prefix; invalid_candidate adds
// one.
PhraseArrangementError PhraseArrangementError::invalid_voicing(std::string text) {
    return make(Kind::InvalidVoicing, std::move(text));
}
// Prefixes the text with its place: step 0 and voicing 2 give "Step 1, voicing 3: " and then the
// text. prepare_phrase_candidates passes the message from check_fretted_voicing here.
PhraseArrangementError PhraseArrangementError::invalid_candidate(std::uint64_t step,
                                                                 std::uint64_t voicing,
                                                                 const std::string& text) {
    return make(Kind::InvalidCandidate,
                fmt::format("Step {}, voicing {}: {}", one_based(step), one_based(voicing), text));
}
// Arguments come as step, then voicing, but the message names the voicing first. Both are plain
// integers, so swapping them would compile unnoticed.
PhraseArrangementError PhraseArrangementError::missing_locked_voicing(std::uint64_t step,
                                                                      std::uint64_t voicing) {
    return make(Kind::MissingLockedVoicing, fmt::format("The locked voicing {} does not exist at step {}",
                                                        one_based(voicing), one_based(step)));
}
// Same argument order as missing_locked_voicing, and again the message prints the voicing before
// the step.
PhraseArrangementError PhraseArrangementError::locked_conflict(std::uint64_t step, std::uint64_t voicing) {
    return make(Kind::LockedConflict,
                fmt::format("Voicing {} is unavailable or conflicts with the locked choice at step {}",
                            one_based(voicing), one_based(step)));
}
// Both values are lengths, so neither goes through one_based.
PhraseArrangementError PhraseArrangementError::selection_length(std::uint64_t needed,
                                                                std::uint64_t received) {
    return make(Kind::SelectionLength,
                fmt::format("A selection needs {} steps, received {}", needed, received));
}
// Concerns the configured budgets themselves, not the work a phrase needs, so no budget is
// attached.
PhraseArrangementError PhraseArrangementError::invalid_budgets() {
    return make(Kind::InvalidBudgets, "Arrangement budgets exceed their supported bounds");
}
PhraseArrangementError PhraseArrangementError::cancelled() {
    return make(Kind::Cancelled, "Phrase arrangement was cancelled");
}
// required is the full amount of work, known from counting alone: check_evaluation_budgets raises
// this from its totals before any path is evaluated.
PhraseArrangementError PhraseArrangementError::budget_exceeded(ArrangementBudget budget,
                                                               std::uint64_t required,
                                                               std::uint64_t limit) {
    return make(Kind::BudgetExceeded,
                fmt::format("This phrase requires {} {} evaluations; the configured limit is {}. No "
                            "candidate set was silently reduced",
                            required, arrangement_budget_name(budget), limit),
                budget);
}
// Prints used and limit as a pair, such as 500/500, where budget_exceeded states the total
// required.
PhraseArrangementError PhraseArrangementError::budget_reached(ArrangementBudget budget,
                                                              std::uint64_t used, std::uint64_t limit) {
    return make(Kind::BudgetReached,
                fmt::format("Phrase arrangement reached the {} budget ({}/{}); no partial result was "
                            "applied",
                            arrangement_budget_name(budget), used, limit),
                budget);
}

}  // namespace fret
