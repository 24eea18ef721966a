/*
 * Checks the planning that comes before a phrase is arranged: the size and budget limits, the
 * order in which steps are searched, and how much work the search will need. Phrases are built
 * from counts of identical grips, since these checks depend on how many candidates a step has and
 * which one is locked. The flow is layout check, eligible lists, search order, evaluation counts,
 * then a comparison of the counts with the budgets. Error texts are compared word for word, with
 * steps and voicings numbered from one in the text but from zero in the data.
 */
#include <gtest/gtest.h>

#include "fret/phrase_layout.hpp"
#include "phrase_fixtures.hpp"

namespace fret {
namespace {

using testing::grip;

// Sets both budgets to their maximum, so a test that uses this config is refused for budgets only
// after it changes one of them.
PhraseArrangementConfig roomy_config() {
    PhraseArrangementConfig c;
    c.candidate_edges_budget = kMaxCandidateEdgesBudget;
    c.path_search_budget = kMaxPathSearchBudget;
    return c;
}

// Builds one unlocked step per count, each holding that many copies of the same C major grip. A
// count of 0 gives a step with no candidates, which the eligibility check has to refuse.
std::vector<PhraseStep> steps_with_counts(std::initializer_list<std::size_t> counts) {
    const FrettedVoicing v = grip({-1, 3, 2, 0, 1, 0});
    std::vector<PhraseStep> steps;
    for (auto n : counts) steps.push_back({std::nullopt, std::vector<FrettedVoicing>(n, v)});
    return steps;
}

TEST(PhraseLayout, ChecksReportTheFirstFailureWithItsText) {
    struct Case {
        const char* name;
        std::vector<PhraseStep> steps;
        std::uint64_t limit;
        PhraseArrangementConfig config;
        PhraseArrangementErrorKind kind;
        const char* message;
    };
    auto locked = steps_with_counts({2, 5});
    // Step 1 holds five candidates with indices 0 to 4, so index 5 is the first one out of range
    // and the message calls it voicing 6.
    locked[1].locked = 5;
    auto locked_max = steps_with_counts({2});
    // Adding one to this index for the message gives 2^64, which no longer fits in 64 bits. The
    // expected text shows the full number, so the conversion must not wrap to 0.
    locked_max[0].locked = UINT64_MAX;
    auto path_over = roomy_config();
    path_over.path_search_budget = 64'000'001;
    auto edges_over = roomy_config();
    // This is one more than 64 × 256 × 256, the edge count of a cyclic phrase of 64 steps with 256
    // candidates each.
    edges_over.candidate_edges_budget = 4'194'305;
    using K = PhraseArrangementErrorKind;
    // Some cases break two rules at once to pin the order of the checks: step count first, then
    // budgets, then the candidates of each step. The step limit also selects the wording, as 64
    // gives the plain phrase error while 4096 and 2 give the constrained one.
    const Case cases[] = {
        {"empty phrase", {}, 64, roomy_config(), K::NoSteps, "Add a progression step before arranging"},
        {"65 steps", std::vector<PhraseStep>(65, steps_with_counts({1})[0]), 64, roomy_config(),
         K::TooManySteps, "A phrase has 65 steps; the limit is 64"},
        {"4097 constrained steps", std::vector<PhraseStep>(4097, steps_with_counts({1})[0]), 4096,
         roomy_config(), K::TooManyConstrainedSteps, "A constrained phrase has 4097 steps; the limit is 4096"},
        {"steps before budgets", std::vector<PhraseStep>(3, steps_with_counts({1})[0]), 2, path_over,
         K::TooManyConstrainedSteps, "A constrained phrase has 3 steps; the limit is 2"},
        {"path budget above its bound", steps_with_counts({1}), 64, path_over, K::InvalidBudgets,
         "Arrangement budgets exceed their supported bounds"},
        {"edge budget above its bound", steps_with_counts({1}), 64, edges_over, K::InvalidBudgets,
         "Arrangement budgets exceed their supported bounds"},
        {"budgets before steps", steps_with_counts({0}), 64, path_over, K::InvalidBudgets,
         "Arrangement budgets exceed their supported bounds"},
        {"no candidates", steps_with_counts({2, 0}), 64, roomy_config(), K::NoEligibleVoicings,
         "Step 2 has no eligible voicings"},
        {"300 candidates", steps_with_counts({1, 2, 300}), 64, roomy_config(), K::TooManyVoicings,
         "Step 3 has 300 voicings; the limit is 256"},
        {"locked past the end", locked, 64, roomy_config(), K::MissingLockedVoicing,
         "The locked voicing 6 does not exist at step 2"},
        {"largest locked index", locked_max, 64, roomy_config(), K::MissingLockedVoicing,
         "The locked voicing 18446744073709551616 does not exist at step 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = check_phrase_layout(c.steps, c.limit, c.config);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().kind, c.kind);
        EXPECT_EQ(checked.error().message, c.message);
        EXPECT_EQ(fmt::format("prefix: {}", checked.error()), std::string("prefix: ") + c.message);
    }
    // 256 candidates is the inclusive upper limit for a step.
    EXPECT_TRUE(check_phrase_layout(steps_with_counts({1, 256}), 64, roomy_config()).has_value());
}

TEST(PhraseLayout, ErrorsNoOperationRaisesStillPrintTheirTexts) {
    using E = PhraseArrangementError;
    struct Case { E error; const char* message; };
    const Case cases[] = {
        {E::locked_conflict(1, 3), "Voicing 4 is unavailable or conflicts with the locked choice at step 2"},
        {E::selection_length(4, 3), "A selection needs 4 steps, received 3"},
        {E::cancelled(), "Phrase arrangement was cancelled"},
        {E::invalid_voicing("A fret exceeds the instrument range"), "A fret exceeds the instrument range"},
        {E::budget_reached(ArrangementBudget::PathSearch, 10, 10),
         "Phrase arrangement reached the PathSearch budget (10/10); no partial result was applied"},
        {E::budget_exceeded(ArrangementBudget::CandidateEdges, 47, 40),
         "This phrase requires 47 CandidateEdges evaluations; the configured limit is 40. No candidate "
         "set was silently reduced"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message, c.message);
}

TEST(PhraseLayout, CyclicPhrasesStartAtTheFirstSmallestStep) {
    const EligibleLists eligible{{0, 1, 2, 3}, {0, 1}, {0, 1}};
    const PhraseLayout cyclic = plan_phrase_order(3, eligible, true);
    // Steps 1 and 2 tie with two candidates each and the earlier one wins. The order then wraps
    // round to step 0, with a third transition closing the cycle. The linear layout stays in
    // phrase order even though step 0 is the largest.
    EXPECT_EQ(cyclic, (PhraseLayout{{1, 2, 0}, 3, 1}));
    const PhraseLayout linear = plan_phrase_order(3, eligible, false);
    EXPECT_EQ(linear, (PhraseLayout{{0, 1, 2}, 2, 0}));
}

TEST(PhraseLayout, LockedStepsHaveOneEligibleCandidate) {
    auto steps = steps_with_counts({3, 4});
    steps[1].locked = 2;
    // A lock reduces the list to the locked candidate's own index, 2, and does not renumber it to
    // 0.
    EXPECT_EQ(eligible_candidates(steps), (EligibleLists{{0, 1, 2}, {2}}));
}

TEST(PhraseLayout, EvaluationCountsAndBudgetRefusals) {
    const EligibleLists eligible{{0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}};
    const PhraseLayout linear = plan_phrase_order(3, eligible, false);
    const PhraseLayout cyclic = plan_phrase_order(3, eligible, true);
    // Linear edges are 3×4 + 4×5 = 32, and the path search visits each once. The cycle adds 5×3
    // edges for 47. Its search repeats for each of the 3 starting candidates, giving 3 × (4 + 4×5
    // + 5) = 87.
    EXPECT_EQ(count_evaluations(linear, eligible), (EvaluationCounts{32, 32}));
    EXPECT_EQ(count_evaluations(cyclic, eligible), (EvaluationCounts{47, 87}));

    PhraseArrangementConfig config = roomy_config();
    config.path_search_budget = 80;
    auto refused = check_evaluation_budgets(cyclic, eligible, config);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().budget, ArrangementBudget::PathSearch);
    EXPECT_EQ(refused.error().message,
              "This phrase requires 87 PathSearch evaluations; the configured limit is 80. No candidate "
              "set was silently reduced");
    // A budget equal to the required count passes; only a larger requirement is refused.
    config.path_search_budget = 87;
    EXPECT_TRUE(check_evaluation_budgets(cyclic, eligible, config).has_value());
    config.candidate_edges_budget = 46;
    refused = check_evaluation_budgets(cyclic, eligible, config);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "This phrase requires 47 CandidateEdges evaluations; the configured limit is 46. No "
              "candidate set was silently reduced");
}

TEST(PhraseLayout, CountsAtTheCeilingsDoNotWrap) {
    // 64 cyclic steps of 256 candidates: far beyond the path ceiling, counted without wrapping.
    const EligibleLists eligible(64, std::vector<std::uint64_t>(256));
    const auto counts = count_evaluations(plan_phrase_order(64, eligible, true), eligible);
    EXPECT_EQ(counts.candidate_edges, 64u * 256 * 256);
    // For each of 256 starts there are 256 first edges, 62 full 256 × 256 layers between the
    // remaining steps, and 256 closing edges.
    EXPECT_EQ(counts.path_evaluations, 256u * (256 + 62u * 256 * 256 + 256));
}

}  // namespace
}  // namespace fret
