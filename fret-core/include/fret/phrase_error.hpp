// The one error type of the phrase arrangement, shared by layout, tables, search and driver.
//
// Steps and voicings are 0-based in the fields and printed 1-based in the message; counts and
// limits print as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/error.hpp"

namespace fret {

// Carries the reason an arrangement was refused or stopped as a plain value: a kind for code to
// branch on and a message for people. Callers go through the static factories, handing over
// 0-based indices and plain counts. The budget enum tells which of the two work limits was
// involved, and it is present only for the two budget kinds.
enum class ArrangementBudget : std::uint8_t { CandidateEdges, PathSearch };

const char* arrangement_budget_name(ArrangementBudget budget);

enum class PhraseArrangementErrorKind : std::uint8_t {
    NoSteps,
    NoRoute,
    TooManyConstrainedSteps,
    TooManySteps,
    NoEligibleVoicings,
    TooManyVoicings,
    InvalidVoicing,
    InvalidCandidate,
    MissingLockedVoicing,
    LockedConflict,
    SelectionLength,
    InvalidBudgets,
    Cancelled,
    BudgetExceeded,
    BudgetReached,
};

struct PhraseArrangementError {
    PhraseArrangementErrorKind kind;
    std::string message;
    std::optional<ArrangementBudget> budget;  // for BudgetExceeded and BudgetReached
    // The message counts too: two errors of the same kind about different steps are not equal.
    bool operator==(const PhraseArrangementError&) const = default;

    static PhraseArrangementError no_steps();
    static PhraseArrangementError no_route();
    static PhraseArrangementError too_many_constrained_steps(std::uint64_t steps, std::uint64_t limit);
    static PhraseArrangementError too_many_steps(std::uint64_t steps);
    static PhraseArrangementError no_eligible_voicings(std::uint64_t step);
    static PhraseArrangementError too_many_voicings(std::uint64_t step, std::uint64_t count);
    static PhraseArrangementError invalid_voicing(std::string text);
    // Pass indices as stored: step 0, voicing 2 reads as step 1, voicing 3 in the message.
    static PhraseArrangementError invalid_candidate(std::uint64_t step, std::uint64_t voicing,
                                                    const std::string& text);
    static PhraseArrangementError missing_locked_voicing(std::uint64_t step, std::uint64_t voicing);
    static PhraseArrangementError locked_conflict(std::uint64_t step, std::uint64_t voicing);
    static PhraseArrangementError selection_length(std::uint64_t needed, std::uint64_t received);
    static PhraseArrangementError invalid_budgets();
    static PhraseArrangementError cancelled();
    // Takes the work that would be required, whereas budget_reached takes the work already used
    // when the limit was met.
    static PhraseArrangementError budget_exceeded(ArrangementBudget budget, std::uint64_t required,
                                                  std::uint64_t limit);
    static PhraseArrangementError budget_reached(ArrangementBudget budget, std::uint64_t used,
                                                 std::uint64_t limit);
};

}  // namespace fret
