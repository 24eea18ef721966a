/*
 * Runs the whole optimizer and checks the plan it returns: the chosen candidate per step, the
 * transitions, the total cost and the evaluation counts. Small hand-made phrases pin tie-breaking,
 * locks, cyclic closing, refusals by an admission hook and budget errors. A randomized test then
 * compares the optimizer with a brute-force search that costs selections from the same prepared
 * candidates. Plans must be self-consistent, so the total is repeatedly compared with the sum of
 * step and transition costs. Selections are reported in step order with original candidate
 * indices, wherever the search started.
 */
#include <gtest/gtest.h>

#include <random>

#include "fret/phrase_optimizer.hpp"
#include "fret/phrase_search.hpp"
#include "phrase_fixtures.hpp"

namespace fret {
namespace {

using testing::grip;

constexpr std::array<std::uint16_t, 8> kWeights{4, 48, 2, 3, 6, 2, 2, 2};

// Span, fingers and barre each weigh 1, so a grip's static cost can be read straight off its
// shape. The budgets are far above what these small phrases need, and tests of refusals lower them
// explicitly.
PhraseArrangementConfig config(bool cyclic) {
    PhraseArrangementConfig c;
    c.candidate_edges_budget = 2'000'000;
    c.path_search_budget = 16'000'000;
    c.transition_weights = kWeights;
    c.span_weight = 1;
    c.fingers_weight = 1;
    c.barre_weight = 1;
    c.cyclic = cyclic;
    return c;
}

// Grips whose static cost under config() is known: fingers + span (+ barre).
const FrettedVoicing kOpen = grip({0, 0, 0, 0, 0, 0});          // 0
const FrettedVoicing kOneFinger = grip({-1, -1, -1, -1, 1, 0});  // 1
const FrettedVoicing kEMajor = grip({0, 2, 2, 1, 0, 0});          // 3 + 1
const FrettedVoicing kCMajor = grip({-1, 3, 2, 0, 1, 0});         // 3 + 2
const FrettedVoicing kAMinor = grip({-1, 0, 2, 2, 1, 0});         // 3 + 1
const FrettedVoicing kG7 = grip({3, 2, 0, 0, 0, 1});              // 3 + 2

// Adds the plan up again from its itemized costs, which catches a total that was accumulated along
// a different route from the one reported.
std::uint64_t sum_of_parts(const PhrasePlan& plan) {
    std::uint64_t total = 0;
    for (auto c : plan.step_costs) total += c;
    for (const auto& t : plan.transitions)
        for (auto c : t.costs) total += c;
    return total;
}

TEST(PhraseOptimizer, OneStepTakesTheFirstCheapestCandidate) {
    // Two fingers with a span of one fret cost 2 + 1 = 3 in both cheaper grips, against 3 + 2 = 5
    // for C major. Index 1 must win the tie over index 2.
    const FrettedVoicing cost5 = kCMajor, cost3 = grip({-1, -1, -1, -1, 1, 2}), cost3b = grip({-1, -1, -1, 2, 3, -1});
    const std::vector<PhraseStep> steps{{std::nullopt, {cost5, cost3, cost3b}}};
    for (bool cyclic : {false, true}) {
        SCOPED_TRACE(cyclic);
        const auto plan = optimize_phrase_voicings(steps, config(cyclic), 64);
        ASSERT_TRUE(plan.has_value()) << plan.error().message;
        EXPECT_EQ(plan->step_costs, (std::vector<std::uint64_t>{3}));
        EXPECT_EQ(plan->selection, (std::vector<std::uint64_t>{1}));
        // A single cyclic step still reports one transition, from the step to itself. It joins a
        // grip to itself and so adds no cost.
        EXPECT_EQ(plan->transitions.size(), cyclic ? 1u : 0u);
        if (cyclic) {
            EXPECT_EQ(plan->transitions[0].from_step, 0u);
            EXPECT_EQ(plan->transitions[0].to_step, 0u);
        }
        // One step is settled without building tables or searching paths, so both counters stay at
        // zero even when the phrase is cyclic.
        EXPECT_EQ(plan->candidate_edges_evaluated, 0u);
        EXPECT_EQ(plan->path_evaluations, 0u);
        EXPECT_EQ(plan->total_cost, sum_of_parts(*plan));
    }
}

TEST(PhraseOptimizer, OneCyclicStepOnlyUsesAdmittedSelfTransitions) {
    const std::vector<PhraseStep> steps{{std::nullopt, {kOpen, kOneFinger, kEMajor}}};
    // The open grip costs 0 and would win, but its self-transition is refused. The choice then
    // falls to the one-finger grip at cost 1, ahead of E major at 4. The hook must receive the
    // same object twice, not a copy, because hooks may identify candidates by address.
    const AdmissionHook refuse_open = [](std::uint64_t from, std::uint64_t to, const FrettedVoicing& a,
                                         const FrettedVoicing& b) {
        EXPECT_EQ(from, 0u);
        EXPECT_EQ(to, 0u);
        EXPECT_EQ(&a, &b);
        return !(a == kOpen);
    };
    const auto plan = optimize_phrase_voicings_with_limit(steps, config(true), 4096, refuse_open);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->selection, (std::vector<std::uint64_t>{1}));
    // Linear phrases never ask about the self-transition.
    const auto linear = optimize_phrase_voicings_with_limit(
        steps, config(false), 4096, [](auto, auto, const auto&, const auto&) { return false; });
    ASSERT_TRUE(linear.has_value());
    EXPECT_EQ(linear->selection, (std::vector<std::uint64_t>{0}));
    const auto none = optimize_phrase_voicings_with_limit(
        steps, config(true), 4096, [](auto, auto, const auto&, const auto&) { return false; });
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message, "No route satisfies the supplied physical transition constraints");
}

TEST(PhraseOptimizer, TwoStepsPlanOneOrTwoTransitions) {
    const std::vector<PhraseStep> steps{{std::nullopt, {kCMajor}}, {std::nullopt, {kAMinor}}};
    for (bool cyclic : {false, true}) {
        SCOPED_TRACE(cyclic);
        const auto plan = optimize_phrase_voicings(steps, config(cyclic), 64);
        ASSERT_TRUE(plan.has_value());
        ASSERT_EQ(plan->transitions.size(), cyclic ? 2u : 1u);
        EXPECT_EQ(plan->transitions[0].from_step, 0u);
        EXPECT_EQ(plan->transitions[0].to_step, 1u);
        if (cyclic) {
            EXPECT_EQ(plan->transitions[1].from_step, 1u);
            EXPECT_EQ(plan->transitions[1].to_step, 0u);
        }
        // With one candidate per step there is one evaluation per transition: 0 to 1 for the
        // linear phrase, plus 1 back to 0 for the cyclic one.
        EXPECT_EQ(plan->path_evaluations, cyclic ? 2u : 1u);
        EXPECT_EQ(plan->candidate_edges_evaluated, cyclic ? 2u : 1u);
        EXPECT_EQ(plan->total_cost, sum_of_parts(*plan));
        EXPECT_EQ(plan->step_shapes[0], (StepShape{3, 1, 0, 3, 2}));
        EXPECT_EQ(plan->cyclic, cyclic);
    }
}

TEST(PhraseOptimizer, RefusesBudgetsAndLimitsWithoutAPlan) {
    auto counts = [](std::initializer_list<std::size_t> sizes) {
        std::vector<PhraseStep> steps;
        for (auto n : sizes) steps.push_back({std::nullopt, std::vector<FrettedVoicing>(n, kCMajor)});
        return steps;
    };
    auto tight = config(true);
    // Sizes 3, 4 and 5 in a cycle need 3 × (4 + 4×5 + 5) = 87 path evaluations, so 80 is refused
    // before a plan exists and 87 is just enough.
    tight.path_search_budget = 80;
    const auto refused = optimize_phrase_voicings(counts({3, 4, 5}), tight, 64);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "This phrase requires 87 PathSearch evaluations; the configured limit is 80. No candidate "
              "set was silently reduced");
    const auto too_long = optimize_phrase_voicings(std::vector<PhraseStep>(65, counts({1})[0]), config(false), 64);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().message, "A phrase has 65 steps; the limit is 64");
    tight.path_search_budget = 87;
    const auto fits = optimize_phrase_voicings(counts({3, 4, 5}), tight, 64);
    ASSERT_TRUE(fits.has_value());
    // The work reported after the search equals the work predicted by the budget check.
    EXPECT_EQ(fits->path_evaluations, 87u);
    EXPECT_EQ(fits->candidate_edges_evaluated, 47u);
}

TEST(PhrasePathSearch, TiesKeepTheFirstCandidatesAndLockedStepsTheirLock) {
    // Every candidate identical: every route ties, so the first of everything wins.
    const std::vector<PhraseStep> same{{std::nullopt, {kEMajor, kEMajor}},
                                       {std::nullopt, {kEMajor, kEMajor, kEMajor}},
                                       {std::nullopt, {kEMajor, kEMajor}}};
    for (bool cyclic : {false, true}) {
        const auto plan = optimize_phrase_voicings(same, config(cyclic), 64);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->selection, (std::vector<std::uint64_t>{0, 0, 0}));
    }
    auto locked = same;
    // The lock leaves step 1 with a single eligible candidate, so the cyclic search starts there.
    // The plan must still report index 2, the candidate's place in the step, and not 0, its place
    // in the eligible list.
    locked[1].locked = 2;
    const auto plan = optimize_phrase_voicings(locked, config(true), 64);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->selection, (std::vector<std::uint64_t>{0, 2, 0}));
}

TEST(PhrasePathSearch, CyclicSelectionIsInStepOrderWhenTheSearchStartsMidPhrase) {
    // Step 2 has the fewest candidates, so the search starts there; the answer is still by step.
    const std::vector<PhraseStep> steps{{std::nullopt, {kCMajor, kEMajor, kOpen}},
                                        {std::nullopt, {kG7, kOpen, kAMinor}},
                                        {std::nullopt, {kOpen}}};
    const auto plan = optimize_phrase_voicings(steps, config(true), 64);
    ASSERT_TRUE(plan.has_value());
    // The open grip sits at index 2, 1 and 0 of the three steps. Choosing it throughout costs
    // nothing, so this is the cheapest route. The search visits steps 2, 0, 1, and an answer left
    // in that order would read 0, 2, 1.
    EXPECT_EQ(plan->selection, (std::vector<std::uint64_t>{2, 1, 0}));
    EXPECT_EQ(plan->total_cost, 0u);
    EXPECT_EQ(plan->path_evaluations, 1u * (3 + 3 * 3 + 3));
}

TEST(PhrasePathSearch, RefusedClosingTransitionsLeaveNoRoute) {
    const std::vector<PhraseStep> steps{{std::nullopt, {kCMajor, kEMajor}}, {std::nullopt, {kAMinor, kG7}},
                                        {std::nullopt, {kOpen, kOneFinger}}};
    // Admits 0 to 1 and 1 to 2 but refuses the closing move from 2 to 0. The cycle therefore has
    // no route whichever candidates are chosen, while the linear phrase never needs that move.
    const AdmissionHook forward_only = [](std::uint64_t from, std::uint64_t to, const auto&, const auto&) {
        return to > from;
    };
    const auto cyclic = optimize_phrase_voicings_with_limit(steps, config(true), 4096, forward_only);
    ASSERT_FALSE(cyclic.has_value());
    EXPECT_EQ(cyclic.error().kind, PhraseArrangementErrorKind::NoRoute);
    EXPECT_TRUE(optimize_phrase_voicings_with_limit(steps, config(false), 4096, forward_only).has_value());
}

// Exhaustive check on random small phrases: every selection is costed directly from the prepared
// candidates and the refusals, and the optimizer's plan must reach the minimum.
TEST(PhraseOptimizer, MatchesAnExhaustiveSearchOnRandomSmallPhrases) {
    // The fixed seed makes a failing round reproducible; its number is shown by the trace.
    std::mt19937_64 rng(0xF4E7'0001);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Draws again until at least one string sounds, so no candidate is fully muted. In the fret
    // array -1 means muted and 0 means open, while fretted strings stay within four neighbouring
    // frets.
    auto random_grip = [&] {
        for (;;) {
            std::array<int, 6> frets{};
            const int base = pick(1, 9);
            for (auto& f : frets) {
                const int r = pick(0, 5);
                f = r == 0 ? -1 : r == 1 ? 0 : base + pick(0, 3);
            }
            if (std::any_of(frets.begin(), frets.end(), [](int f) { return f >= 0; })) return grip(frets);
        }
    };
    int routes_found = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const bool cyclic = pick(0, 1) == 1;
        const std::size_t n = static_cast<std::size_t>(pick(1, 5));
        std::vector<PhraseStep> steps(n);
        for (auto& step : steps) {
            const int count = pick(1, 4);
            for (int c = 0; c < count; ++c) step.candidates.push_back(random_grip());
            // The bounds of pick are inclusive, so count - 1 is the last valid index and a lock
            // always names an existing candidate.
            if (pick(0, 5) == 0) step.locked = static_cast<std::uint64_t>(pick(0, count - 1));
        }
        auto cfg = config(cyclic);
        for (auto& w : cfg.transition_weights) w = static_cast<std::uint16_t>(pick(0, 9));
        cfg.span_weight = static_cast<std::uint16_t>(pick(0, 9));
        cfg.fingers_weight = static_cast<std::uint16_t>(pick(0, 9));
        cfg.barre_weight = static_cast<std::uint16_t>(pick(0, 9));
        // Refusals by (from step, from candidate, to candidate), read back from the voicing addresses.
        const int refuse_percent = pick(0, 1) ? 0 : pick(10, 60);
        std::vector<std::array<std::array<bool, 4>, 4>> refused(n);
        // When the refusal percentage is 0, no draw can be below it and the whole table stays
        // false.
        for (auto& table : refused)
            for (auto& row : table)
                for (auto& cell : row) cell = pick(0, 99) < refuse_percent;
        // Recovers candidate indices by subtracting the start of each step's vector from the
        // voicing's address. This works only while the optimizer passes references into steps
        // itself and the vectors are not resized. The from step is enough to pick the table, as a
        // step has just one outgoing transition.
        const AdmissionHook hook = [&](std::uint64_t from, std::uint64_t to, const FrettedVoicing& a,
                                       const FrettedVoicing& b) {
            const auto i = static_cast<std::size_t>(&a - steps[from].candidates.data());
            const auto j = static_cast<std::size_t>(&b - steps[to].candidates.data());
            return !refused[from][i][j];
        };

        const auto phrase = *prepare_phrase_candidates(steps, cfg);
        const std::size_t transitions = cyclic ? n : n - 1;
        // Stays empty when each selection breaks a lock or uses a refused transition, which is the
        // case where the optimizer must report that there is no route.
        std::optional<std::uint64_t> best;
        std::vector<std::uint64_t> selection(n, 0);
        for (;;) {
            bool allowed = true;
            // The enumeration covers all candidates, and locks are applied here as a filter. That
            // keeps the reference independent of the eligible lists used by the optimizer.
            for (std::size_t s = 0; s < n; ++s)
                allowed = allowed && (!steps[s].locked || *steps[s].locked == selection[s]);
            std::uint64_t total = 0;
            for (std::size_t s = 0; s < n && allowed; ++s) total += phrase.candidates[s][selection[s]].static_cost;
            for (std::size_t t = 0; t < transitions && allowed; ++t) {
                // The modulo only matters for the closing transition of a cycle. With a single
                // cyclic step it maps 0 back to 0, so the self-transition is costed and can be
                // refused too.
                const std::size_t to = (t + 1) % n;
                if (refused[t][selection[t]][selection[to]]) allowed = false;
                else total += cost_transition(phrase.candidates[t][selection[t]],
                                              phrase.candidates[to][selection[to]], cfg.transition_weights);
            }
            if (allowed && (!best || total < *best)) best = total;
            // Counts like an odometer with step 0 as the fastest digit: a digit that reaches its
            // candidate count resets to 0 and carries on to the next. Sizes 2 and 3 give 00, 10,
            // 01, 11, 02, 12. A carry past the last step ends the enumeration, after at most 4^5 =
            // 1024 selections.
            std::size_t s = 0;
            while (s < n && ++selection[s] == steps[s].candidates.size()) selection[s++] = 0;
            if (s == n) break;
        }

        const auto plan = optimize_phrase_voicings_with_limit(steps, cfg, 4096, hook);
        if (!best) {
            ASSERT_FALSE(plan.has_value());
            EXPECT_EQ(plan.error().kind, PhraseArrangementErrorKind::NoRoute);
            continue;
        }
        ASSERT_TRUE(plan.has_value()) << plan.error().message;
        ++routes_found;
        // Only costs are compared, because several selections may share the minimum and the
        // enumeration does not record which one it met first.
        EXPECT_EQ(plan->total_cost, *best);
        EXPECT_EQ(plan->total_cost, sum_of_parts(*plan));
        for (std::size_t s = 0; s < n; ++s) {
            if (steps[s].locked) {
                EXPECT_EQ(plan->selection[s], *steps[s].locked);
            }
        }
        for (const auto& t : plan->transitions)
            EXPECT_FALSE(refused[t.from_step][plan->selection[t.from_step]][plan->selection[t.to_step]]);
        // The predicted count describes a search of two or more steps, as a single step reports
        // zero evaluations. It is compared only in rounds where no transition was refused.
        if (n >= 2 && refuse_percent == 0) {
            const auto layout = plan_phrase_order(n, phrase.eligible, cyclic);
            EXPECT_EQ(plan->path_evaluations, count_evaluations(layout, phrase.eligible).path_evaluations);
        }
        // A hook that refuses nothing must not change the result, so the call without a hook has
        // to give an identical plan, including its tie-breaks and counters.
        if (refuse_percent == 0) {
            const auto plain = optimize_phrase_voicings(steps, cfg, 64);
            ASSERT_TRUE(plain.has_value());
            EXPECT_EQ(*plain, *plan);
        }
    }
    // Guards against the test passing for the wrong reason: more than half of the 300 rounds must
    // have produced a route whose cost was compared.
    EXPECT_GT(routes_found, 150);
}

}  // namespace
}  // namespace fret
