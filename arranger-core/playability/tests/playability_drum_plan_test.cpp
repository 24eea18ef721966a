/*
 * Plans limbs for whole drum parts and checks the plans with a separate verifier. A plan must
 * place the required strokes and may omit optional ones; when the required strokes can't all be
 * placed, the run ends in an error instead. Small crowded parts are compared with an exhaustive
 * search over limb choices, while larger random parts are planned, verified and then altered to
 * see that the verifier refuses a broken plan. Assignments and omissions refer to strokes by their
 * index in the input, whatever their order in time.
 */
#include "arranger/accompaniment/playability/drum_plan.hpp"

#include <gtest/gtest.h>

#include <random>

#include "playability_fixtures.hpp"

namespace arranger {
namespace {

using sequencer::DrumPiece;
using testing_support::make_song;
using testing_support::stroke;

constexpr float kCeiling = 120.0f;

DrumEvent ghost(std::uint64_t tick, DrumPiece piece, std::uint8_t velocity) {
    return stroke(tick, piece, velocity, kGhostArticulation);  // soft, off the bar line: optional
}

std::expected<DrumKitPlan, DrumKitError> plan(const std::vector<DrumEvent>& strokes,
                                              const DrumKitBounds& bounds = default_drum_kit_bounds()) {
    return plan_drum_kit_limbs(bounds, make_song(), strokes, kCeiling);
}

// The verifier gets the strokes and bounds again along with the plan, so these must be the ones
// the plan was made from.
std::string verify(const std::vector<DrumEvent>& strokes, const DrumKitPlan& p,
                   const DrumKitBounds& bounds = default_drum_kit_bounds()) {
    auto ok = verify_drum_kit_plan(bounds, make_song(), strokes, kCeiling, p);
    return ok ? std::string("ok") : ok.error().message;
}

TEST(DrumPlan, EmptyPartGivesEmptyPlan) {
    auto p = plan({});
    ASSERT_TRUE(p);
    // An empty part succeeds, unlike a part whose strokes were all dropped, which is an error
    // further down.
    EXPECT_EQ(*p, DrumKitPlan{});
    EXPECT_EQ(verify({}, *p), "ok");
}

TEST(DrumPlan, PlacesRequiredStrokesAndTheLoudestFittingOptionalOnes) {
    // Three soft pedal hi-hats on one tick need the one left foot: the loudest stays.
    const std::vector<DrumEvent> strokes = {ghost(240, DrumPiece::PedalHiHat, 30),
                                            ghost(240, DrumPiece::PedalHiHat, 50),
                                            ghost(240, DrumPiece::PedalHiHat, 40)};
    auto p = plan(strokes);
    ASSERT_TRUE(p) << p.error().message;
    ASSERT_EQ(p->assignments.size(), 1u);
    EXPECT_EQ(p->assignments[0].stroke_index, 1u);
    EXPECT_EQ(p->assignments[0].limb, Limb::LeftFoot);
    // These are the input indices of the two quieter strokes. No stroke counts as required,
    // because soft ghosts off the bar line are optional.
    EXPECT_EQ(p->omitted, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_TRUE(p->any_omitted);
    EXPECT_EQ(p->required_count, 0u);
    EXPECT_EQ(verify(strokes, *p), "ok");
}

TEST(DrumPlan, TwoSnaresOnATickTakeBothHandsAndAThirdHasNoWitness) {
    std::vector<DrumEvent> strokes = {stroke(0, DrumPiece::Kick), stroke(480, DrumPiece::Snare),
                                      stroke(480, DrumPiece::Snare)};
    auto p = plan(strokes);
    ASSERT_TRUE(p) << p.error().message;
    ASSERT_EQ(p->assignments.size(), 3u);
    EXPECT_EQ(p->assignments[0].limb, Limb::RightFoot);
    // Either hand may take either snare, so only the difference is checked.
    EXPECT_NE(p->assignments[1].limb, p->assignments[2].limb);
    EXPECT_EQ(p->required_count, 3u);
    EXPECT_EQ(verify(strokes, *p), "ok");

    // With a third snare the first of the three in the required order (input index 1) is named.
    strokes.insert(strokes.begin() + 1, stroke(960, DrumPiece::Kick));
    strokes.push_back(stroke(480, DrumPiece::Snare));
    p = plan(strokes);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message,
              "required score has no witness under the declared kit constraints (event 2)");
}

TEST(DrumPlan, RequiredOpenHiHatInsideAClosedHiHatHoldHasNoWitness) {
    // The closed stroke holds the pedal down until 540, while the open one at 500 needs it up from
    // 461, 39 ticks ahead.
    const std::vector<DrumEvent> strokes = {stroke(480, DrumPiece::ClosedHiHat),
                                            stroke(500, DrumPiece::OpenHiHat)};
    auto p = plan(strokes);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, DrumKitErrorKind::NoWitness);
    // Far enough apart, both are played.
    EXPECT_TRUE(plan({stroke(480, DrumPiece::ClosedHiHat), stroke(960, DrumPiece::OpenHiHat)}));
}

TEST(DrumPlan, AnUnplayableOptionalStrokeAloneIsAnEmptyResult) {
    DrumKitBounds fixed = default_drum_kit_bounds();
    fixed.fixed_hihat = true;
    // The stroke can't be played on a fixed hi-hat and is dropped as optional; with nothing left,
    // the planner reports an error rather than an empty plan.
    auto p = plan({ghost(240, DrumPiece::OpenHiHat, 30)}, fixed);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message,
              "no playable strokes remain; an empty result is not successful simplification");
    // A required one is an error of its own.
    p = plan({stroke(240, DrumPiece::OpenHiHat)}, fixed);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message, "event 0 needs hi-hat hardware/state not declared by this setup");
}

TEST(DrumPlan, WorkBudgetBoundsEveryRun) {
    DrumKitBounds tiny = default_drum_kit_bounds();
    // A budget of one unit is too small for two strokes, required or optional, and just enough for
    // a single optional one, so reaching the budget exactly is allowed.
    tiny.work_budget = 1;
    auto two = plan({stroke(0, DrumPiece::Kick), stroke(480, DrumPiece::Snare)}, tiny);
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().message, "drum search/verification exceeded its explicit work budget");
    auto two_optional = plan({ghost(240, DrumPiece::Snare, 30), ghost(720, DrumPiece::Snare, 30)}, tiny);
    ASSERT_FALSE(two_optional);
    EXPECT_EQ(two_optional.error().kind, DrumKitErrorKind::WorkBudget);
    auto one = plan({ghost(240, DrumPiece::Snare, 30)}, tiny);
    ASSERT_TRUE(one) << one.error().message;
    EXPECT_EQ(one->work_used, 1u);
    EXPECT_EQ(one->assignments[0].limb, Limb::LeftHand);
}

TEST(DrumPlan, TwoSatSolverFindsAWitnessOrNamesTheStroke) {
    // x0 -> not x1 and x1 -> not x0 (the two cannot share their first choice), x1 forced.
    ImplicationGraph graph(2);
    WorkCounter work{0, 1000};
    // Node 2 * i stands for the first choice of stroke i and node 2 * i + 1 for the other one.
    // Edges 0 -> 3 and 2 -> 1 keep the two from both taking their first choice, and 3 -> 2 leads
    // from "not x1" to x1, so x1 must hold. Then 2 -> 1 puts stroke 0 on its second choice, which
    // gives {1, 0}.
    ASSERT_TRUE(graph.add_implication(0, 3, work));
    ASSERT_TRUE(graph.add_implication(2, 1, work));
    ASSERT_TRUE(graph.add_implication(3, 2, work));
    // Stroke 1 has a single limb, so it has no second choice, and the edge 3 -> 2 rules that
    // choice out.
    const std::vector<std::uint8_t> counts = {2, 1};
    auto chosen = solve_required_limbs_2sat(graph, counts, work);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (std::vector<std::uint8_t>{1, 0}));
    // Forcing x0 as well leaves no witness; the contradiction shows at stroke 0.
    ASSERT_TRUE(graph.add_implication(1, 0, work));
    auto none = solve_required_limbs_2sat(graph, counts, work);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), (TwoSatFailure{false, 0}));
    WorkCounter tight{0, 3};
    // The first field tells running out of budget apart from a contradiction.
    EXPECT_EQ(solve_required_limbs_2sat(graph, counts, tight).error(), (TwoSatFailure{true, 0}));
}

// Whether some choice of allowed limbs lets every pair of required strokes coexist, by trying
// every combination.
bool brute_force_playable(const std::vector<DrumEvent>& strokes, const DrumKitBounds& bounds) {
    const auto song = make_song();
    const DrumKitContext context(bounds, song, kCeiling);
    std::vector<std::vector<LimbGesture>> options;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        auto duty = hihat_duty_for_stroke(context, strokes[i], i);
        // A stroke the setup can't play at all settles the answer without a search.
        if (!duty) return false;
        auto& list = options.emplace_back();
        for (Limb limb : allowed_limbs(bounds, strokes[i].piece)) {
            list.push_back(*limb_gesture(context, strokes[i], LimbAssignment{*duty, i, limb}));
        }
    }
    std::vector<std::size_t> choice(strokes.size(), 0);
    while (true) {
        bool ok = true;
        for (std::size_t b = 0; b < strokes.size() && ok; ++b) {
            for (std::size_t a = 0; a < b && ok; ++a) {
                WorkCounter work{0, 1000};
                ok = *gestures_compatible(context, options[b][choice[b]], options[a][choice[a]], work);
            }
        }
        if (ok) return true;
        // Counts up like an odometer: wrapped digits return to 0 and carry into the next one. With
        // two options for stroke 0 and one for stroke 1 the choices are {0, 0} and {1, 0}; then
        // both wrap, k reaches the size and the search is over.
        std::size_t k = 0;
        while (k < choice.size() && ++choice[k] == options[k].size()) choice[k++] = 0;
        if (k == choice.size()) return false;
    }
}

TEST(DrumPlan, RequiredStrokesArePlannedExactlyWhenSomeLimbChoiceWorks) {
    std::mt19937_64 rng(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int playable = 0, unplayable = 0;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        DrumKitBounds bounds = default_drum_kit_bounds();
        bounds.kick_with_left_foot = pick(0, 1) == 1;
        std::vector<DrumEvent> strokes;
        // The exhaustive search doubles with each stroke that has two limbs: nine such strokes
        // give 2^9 = 512 choices.
        const int n = pick(2, 9);
        for (int i = 0; i < n; ++i) {
            // Crowded onsets on a 60-tick grid so that limbs often collide.
            auto s = stroke(std::uint64_t(pick(0, 8)) * 60, static_cast<DrumPiece>(pick(0, 9)));
            // An accent keeps a stroke from being optional, so the planner may not drop any and
            // its answer can be compared with the search.
            s.accent = true;
            strokes.push_back(s);
        }
        const bool expected = brute_force_playable(strokes, bounds);
        auto p = plan(strokes, bounds);
        if (expected) {
            ++playable;
            ASSERT_TRUE(p) << p.error().message;
            ASSERT_EQ(verify(strokes, *p, bounds), "ok");
            ASSERT_TRUE(p->omitted.empty());
        } else {
            ++unplayable;
            ASSERT_FALSE(p);
            ASSERT_EQ(p.error().kind, DrumKitErrorKind::NoWitness);
        }
    }
    EXPECT_GT(playable, 50);
    EXPECT_GT(unplayable, 50);
}

// A random part: a kick and snare backbeat, hi-hats and cymbals, optional ghosts and fills.
std::vector<DrumEvent> random_part(std::mt19937_64& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<DrumEvent> strokes;
    const int bars = pick(1, 6);
    for (int bar = 0; bar < bars; ++bar) {
        for (int step = 0; step < 8; ++step) {
            // Eight steps of 480 ticks fill a bar of 3840, so steps 0 and 4 may carry kicks and
            // steps 2 and 6 snares.
            const std::uint64_t tick = std::uint64_t(bar) * 3840 + std::uint64_t(step) * 480;
            if (step % 4 == 0 && pick(0, 3)) strokes.push_back(stroke(tick, DrumPiece::Kick));
            if (step % 4 == 2 && pick(0, 3)) strokes.push_back(stroke(tick, DrumPiece::Snare));
            if (pick(0, 2)) {
                const DrumPiece timekeeper = std::array{DrumPiece::ClosedHiHat, DrumPiece::Ride,
                                                        DrumPiece::OpenHiHat}[pick(0, 2)];
                strokes.push_back(stroke(tick, timekeeper, static_cast<std::uint8_t>(pick(50, 110))));
            }
            if (pick(0, 5) == 0) {
                // Half a step later, so never on a bar line; such a stroke is still required when
                // it's louder than 64 or neither ghost nor fill.
                auto s = stroke(tick + 240, static_cast<DrumPiece>(pick(0, 9)),
                                static_cast<std::uint8_t>(pick(1, 90)));
                s.fill = pick(0, 1) == 1;
                s.articulation = pick(0, 1) ? kGhostArticulation : 0;
                strokes.push_back(s);
            }
            // Step 0 is left out because a ghost on the bar line would be required.
            if (step != 0 && pick(0, 3) == 0) {  // a soft ghost that often finds no free hand
                strokes.push_back(ghost(tick, DrumPiece::MidTom, static_cast<std::uint8_t>(pick(1, 64))));
            }
            if (pick(0, 15) == 0) {
                strokes.push_back(stroke(tick, DrumPiece::Crash, 0, kChokeArticulation));
            }
        }
    }
    // After the shuffle the input has no time order, so the planner can't rely on sorted strokes.
    std::shuffle(strokes.begin(), strokes.end(), rng);
    return strokes;
}

TEST(DrumPlan, RandomPlansVerifyAndTamperedPlansAreRefused) {
    std::mt19937_64 rng(77);
    int planned = 0, with_omissions = 0, duty_tampered = 0, conflict_tampered = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        DrumKitBounds bounds = default_drum_kit_bounds();
        bounds.kick_with_left_foot = trial % 3 == 0;
        const auto strokes = random_part(rng);
        auto p = plan(strokes, bounds);
        if (!p) {
            ASSERT_EQ(p.error().kind, DrumKitErrorKind::NoWitness) << p.error().message;
            continue;
        }
        ++planned;
        with_omissions += p->any_omitted;
        ASSERT_EQ(verify(strokes, *p, bounds), "ok");
        ASSERT_LE(p->work_used, bounds.work_budget);
        ASSERT_EQ(p->assignments.size() + p->omitted.size(), strokes.size());

        // Each change works on its own copy of the verified plan, so the message belongs to that
        // change alone.
        auto tampered = [&](auto change) {
            DrumKitPlan t = *p;
            change(t);
            return verify(strokes, t, bounds);
        };
        const std::string prefix = "invalid drum witness: ";
        EXPECT_EQ(tampered([&](auto& t) { t.assignments[0].stroke_index = strokes.size(); }),
                  prefix + "event index");
        EXPECT_EQ(tampered([&](auto& t) { t.assignments.push_back(t.assignments[0]); }),
                  prefix + "duplicate, limb, or hi-hat duty");
        // A kick goes to a hand and another piece to the right foot, limbs that can't play them.
        EXPECT_EQ(tampered([&](auto& t) {
                      auto& a = t.assignments[0];
                      a.limb = strokes[a.stroke_index].piece == DrumPiece::Kick ? Limb::LeftHand
                                                                                : Limb::RightFoot;
                  }),
                  prefix + "duplicate, limb, or hi-hat duty");
        EXPECT_EQ(tampered([&](auto& t) { t.required_count += 1; }), prefix + "score coverage");
        EXPECT_EQ(tampered([&](auto& t) { t.any_omitted = !t.any_omitted; }), prefix + "score coverage");
        EXPECT_EQ(tampered([&](auto& t) { t.work_used = bounds.work_budget + 1; }),
                  prefix + "score coverage");
        EXPECT_EQ(tampered([&](auto& t) { t.assignments.pop_back(); }), prefix + "score coverage");
        // Moving the last stroke to the omitted list is accepted when its flag says optional: the
        // verifier checks that a plan is valid, not that it keeps as many strokes as possible.
        EXPECT_EQ(tampered([&](auto& t) {
                      t.omitted.push_back(t.assignments.back().stroke_index);
                      t.assignments.pop_back();
                      t.any_omitted = true;
                  }),
                  (*check_drum_kit_bounds(bounds, make_song(), strokes, kCeiling))
                          [p->assignments.back().stroke_index]
                      ? "ok"
                      : prefix + "omitted required or duplicate event");
        // A hi-hat duty moved by a tick no longer matches the stroke.
        for (std::size_t i = 0; i < p->assignments.size(); ++i) {
            if (p->assignments[i].duty.tag == HiHatDutyTag::Closed ||
                p->assignments[i].duty.tag == HiHatDutyTag::Open) {
                EXPECT_EQ(tampered([&](auto& t) { t.assignments[i].duty.hold_end += 1; }),
                          prefix + "duplicate, limb, or hi-hat duty");
                ++duty_tampered;
                break;
            }
        }
        // Two strokes of one tick on the same hand are a conflict.
        for (std::size_t i = 1; i < p->assignments.size(); ++i) {
            const auto& a = p->assignments[i - 1];
            const auto& b = p->assignments[i];
            const auto& sa = strokes[a.stroke_index];
            const auto& sb = strokes[b.stroke_index];
            const bool hands = (a.limb == Limb::LeftHand || a.limb == Limb::RightHand) &&
                               (b.limb == Limb::LeftHand || b.limb == Limb::RightHand);
            // The pair must use both hands at one tick, so that giving the second stroke the first
            // one's hand puts two strokes on it at once.
            if (sa.tick == sb.tick && hands && a.limb != b.limb && sb.piece != DrumPiece::Snare &&
                sa.piece != DrumPiece::Snare) {
                EXPECT_EQ(tampered([&](auto& t) { t.assignments[i].limb = a.limb; }),
                          prefix + "recovery, travel, or hi-hat conflict");
                ++conflict_tampered;
                break;
            }
        }
    }
    // Minimum counts catch a generator that seldom reaches a case. Standard libraries may map the
    // same seed to different numbers in uniform_int_distribution, so exact counts would not be
    // portable.
    EXPECT_GT(planned, 100);
    EXPECT_GT(with_omissions, 20);
    EXPECT_GT(duty_tampered, 20);
    EXPECT_GT(conflict_tampered, 20);
}

}  // namespace
}  // namespace arranger
