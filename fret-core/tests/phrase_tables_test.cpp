/*
 * Checks the layers from which route costs are built: preparing a voicing as a candidate, aligning
 * the voices of two candidates, counting hand motion, and filling the cost tables. A candidate
 * holds notes sorted by pitch and a static cost; a pair of them yields an alignment and features,
 * and the weights turn these into eight cost components. The same pair can be costed by a quick
 * path, by a table or by an explanation that lists each voice, and much of the code checks that
 * these agree. Candidates refer to their voicings without owning them, so the voicings must
 * outlive them.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "fret/phrase_tables.hpp"
#include "fret/transition.hpp"
#include "phrase_fixtures.hpp"
#include "support/internal_error.hpp"

namespace fret {
namespace {

using testing::grip;

constexpr std::array<std::uint16_t, 8> kWeights{4, 48, 2, 3, 6, 2, 2, 2};

// Leaves the static weights to the caller and opens both budgets to their maximum, so table
// building is not cut short unless a test lowers a budget.
PhraseArrangementConfig config_with(std::uint16_t span, std::uint16_t fingers, std::uint16_t barre) {
    PhraseArrangementConfig c;
    c.candidate_edges_budget = kMaxCandidateEdgesBudget;
    c.path_search_budget = kMaxPathSearchBudget;
    c.transition_weights = kWeights;
    c.span_weight = span;
    c.fingers_weight = fingers;
    c.barre_weight = barre;
    return c;
}

// Candidates borrow their voicings; the pool keeps them alive for the whole test program.
const FrettedVoicing& keep(const FrettedVoicing& v) {
    // A deque keeps references to its elements valid when more are pushed at the back. A vector
    // could move them when it grows and leave earlier candidates pointing at freed memory.
    static std::deque<FrettedVoicing> pool;
    pool.push_back(v);
    return pool.back();
}

std::vector<std::uint8_t> pitches(const PhraseCandidate& c) {
    std::vector<std::uint8_t> out;
    for (const auto& n : c.notes.view()) out.push_back(n.pitch);
    return out;
}

TEST(PhraseCandidates, StaticCostCountsSpanFingersAndBarre) {
    // The three weights differ, so a mix-up between span, fingers and barre would change the
    // expected sums.
    const auto config = config_with(5, 7, 11);
    struct Case {
        const char* name;
        FrettedVoicing voicing;
        std::uint64_t cost;
        std::uint8_t barre_state;
        bool playable;
    };
    // In the F grip one finger covers the three strings at fret 1, leaving four fingers for six
    // fretted strings: 10 + 28 + 11 = 49. The five-finger grip has no barre to save a finger, so
    // it is marked unplayable. It still gets a cost of 20 + 35 = 55 and no barre charge.
    const Case cases[] = {
        {"open strings only", grip({0, -1, 0, 0, 0, 0}), 0, 0, true},
        {"C major: span 2, three fingers", grip({-1, 3, 2, 0, 1, 0}), 5 * 2 + 7 * 3, 0, true},
        {"F barre: span 2, four fingers, barre", grip({1, 3, 3, 2, 1, 1}), 5 * 2 + 7 * 4 + 11, 1, true},
        {"five fingers: costed by fretted strings", grip({1, 2, 3, 4, 5, -1}), 5 * 4 + 7 * 5, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PhraseCandidate p = prepare_phrase_candidate(c.voicing, config);
        EXPECT_EQ(p.static_cost, c.cost);
        EXPECT_EQ(p.barre_state, c.barre_state);
        EXPECT_EQ(p.playable, c.playable);
    }
}

TEST(PhraseCandidates, NotesAreOrderedByPitchThenString) {
    // Unison on strings 3 and 4 (index 2 fret 5 = 55, index 3 open = 55), a lower note above them.
    const auto v = grip({-1, -1, 5, 0, 0, -1}, {40, 45, 50, 55, 50, 64});
    const PhraseCandidate c = prepare_phrase_candidate(v, config_with(1, 1, 1));
    // String 4 is tuned down to 50 and sounds below strings 2 and 3, so it comes first despite its
    // higher index. The unison at 55 is then ordered by string.
    const std::vector<PhraseNote> expected{{4, 50}, {2, 55}, {3, 55}};
    EXPECT_EQ(std::vector<PhraseNote>(c.notes.view().begin(), c.notes.view().end()), expected);
}

TEST(PhraseCandidates, AnInconsistentCandidateNamesItsStepAndVoicing) {
    FrettedVoicing broken = grip({-1, 3, 2, 0, 1, 0});
    // String 0 is muted in this grip, so giving it a sounding pitch makes the two arrays
    // contradict each other.
    broken.sounding[0] = 40;
    const std::vector<PhraseStep> steps{
        {std::nullopt, {grip({0, 2, 2, 1, 0, 0})}},
        {std::nullopt, {grip({0, 2, 2, 1, 0, 0}), grip({0, 2, 2, 0, 0, 0}), broken}},
    };
    // The bad voicing sits last in the last step, so preparation has to get past the four valid
    // ones and report the position counted from one.
    const auto prepared = prepare_phrase_candidates(steps, config_with(1, 1, 1));
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().kind, PhraseArrangementErrorKind::InvalidCandidate);
    EXPECT_EQ(prepared.error().message,
              "Step 2, voicing 3: String frets and sounding pitches disagree or exceed their range");
}

TEST(VoiceAlignment, IdenticalVoicingsCostNothing) {
    const auto config = config_with(1, 1, 1);
    const auto v = grip({3, 2, 0, 0, 0, 3});
    const PhraseCandidate a = prepare_phrase_candidate(v, config);
    const auto held = held_strings(v, v);
    EXPECT_EQ(held, (std::array<bool, 6>{true, true, true, true, true, true}));
    const auto table = align_voices(a.notes.view(), a.notes.view(), held, kWeights[0], kWeights[1]);
    // With the strings held and the pitches equal, nothing moves, drops or is added, and the
    // alignment cost in the first field is 0.
    EXPECT_EQ(table.final_cell(), (VoiceAlignment{0, 0, 0, 0, 1}));
    TransitionFeatures expected;
    expected.bass_present = expected.top_present = expected.position_present = 1;
    // Strings 0, 1 and 5 are fretted and stay where they are. The three presence flags only say
    // that a comparison was possible, so they are set even though the motions are zero.
    expected.kept_fingers = 3;
    EXPECT_EQ(transition_features(a, a), expected);
    EXPECT_EQ(cost_transition(a, a, kWeights), 0u);
}

TEST(VoiceAlignment, ExtraVoiceIsDroppedAndTiesKeepTheMatch) {
    const auto config = config_with(1, 1, 1);
    // 40 47 52 56 (open E shape) to 40 47 52 played at the fifth fret of a lower tuning: no string
    // is held because every state differs.
    const auto a = prepare_phrase_candidate(keep(grip({0, 2, 2, 1, -1, -1})), config);
    const auto b = prepare_phrase_candidate(keep(grip({5, 5, 5, -1, -1, -1}, {35, 42, 47, 55, 59, 64})), config);
    ASSERT_EQ(pitches(a), (std::vector<std::uint8_t>{40, 47, 52, 56}));
    ASSERT_EQ(pitches(b), (std::vector<std::uint8_t>{40, 47, 52}));
    // The alignment reads the voicings through the candidates, which is why both grips were put in
    // the pool and not passed as temporaries.
    const auto table = align_voices(a.notes.view(), b.notes.view(), held_strings(*a.voicing, *b.voicing),
                                    kWeights[0], kWeights[1]);
    EXPECT_EQ(table.final_cell().moved_semitones, 0);
    EXPECT_EQ(table.final_cell().dropped, 1);
    EXPECT_EQ(table.final_cell().added, 0);
    const auto costs = transition_cost_components(table.final_cell(), transition_features(a, b), kWeights);
    EXPECT_EQ(costs[0], 0u);
    // One dropped voice is charged the full weight of 48, whereas the three matched voices have
    // equal pitches and cost nothing.
    EXPECT_EQ(costs[1], kWeights[1] * 1u);

    // One voice 50 -> 52 with both weights 1: matching (2) ties dropping and adding (1 + 1).
    const std::array<PhraseNote, 1> from{{{2, 50}}};
    const std::array<PhraseNote, 1> to{{{2, 52}}};
    // An empty held array means that no string is held, so pitch distance and the drop and add
    // weight alone decide.
    const auto tie = align_voices(from, to, {}, 1, 1);
    EXPECT_EQ(tie.final_cell(), (VoiceAlignment{2, 2, 0, 0, 1}));

    // A string index past the six strings is a caller's fault, not a read past the held array.
    const std::array<PhraseNote, 1> off_the_neck{{{6, 52}}};
    EXPECT_THROW(align_voices(from, off_the_neck, {}, 1, 1), support::InternalError);
}

TEST(VoiceAlignment, HeldVoicesOnlyMeetHeldVoices) {
    // 45 (string 0) and a held 47 (string 1) move to the held 47 and 49 (string 2). Crossing the
    // held voice would cost 2 + 2; keeping it forces a drop and an add.
    const std::array<PhraseNote, 2> a{{{0, 45}, {1, 47}}};
    const std::array<PhraseNote, 2> b{{{1, 47}, {2, 49}}};
    const std::array<bool, 6> held{false, true, false, false, false, false};
    // Without held strings the voices pair up in pitch order, 45 to 47 and 47 to 49, for 2 + 2 = 4
    // semitones at weight 1.
    EXPECT_EQ(align_voices(a, b, {}, 1, 10).final_cell(), (VoiceAlignment{4, 4, 0, 0, 1}));
    // With string 1 held, 47 may only meet 47. The 45 is then dropped and the 49 added at 10 each,
    // which costs 20 with no movement, although the crossing would have been cheaper.
    EXPECT_EQ(align_voices(a, b, held, 1, 10).final_cell(), (VoiceAlignment{20, 0, 1, 1, 3}));
}

TEST(TransitionFeatures, CountHandMotionStringByString) {
    const auto config = config_with(1, 1, 1);
    // C major (x32010) to A minor (x02210).
    const auto c = prepare_phrase_candidate(keep(grip({-1, 3, 2, 0, 1, 0})), config);
    const auto am = prepare_phrase_candidate(keep(grip({-1, 0, 2, 2, 1, 0})), config);
    // String 1 goes from fret 3 to open and counts as lifted, string 3 goes from open to fret 2
    // and counts as placed. Strings 2 and 4 keep their frets, which gives the two kept fingers.
    // The lowest fretted fret is 1 in both grips, so the hand does not shift.
    const TransitionFeatures f = transition_features(c, am);
    EXPECT_EQ(f.bass_motion, 45 - 48);
    EXPECT_EQ(f.top_motion, 0);
    EXPECT_EQ(f.position_shift, 0);
    EXPECT_EQ(f.fret_travel, 0);  // strings fretted in both: index 2 (2 -> 2) and index 4 (1 -> 1)
    EXPECT_EQ(f.kept_fingers, 2);
    EXPECT_EQ(f.lifted, 1);
    EXPECT_EQ(f.placed, 1);
    EXPECT_EQ(f.changed_strings, 2);
    // The empty alignment leaves voice movement out, so these components come from the features
    // alone. The bass falls by 3 semitones but is charged by its size: 2 × 3 = 6.
    const auto costs = transition_cost_components({}, f, kWeights);
    EXPECT_EQ(costs[2], 2u * 3);
    EXPECT_EQ(costs[6], 2u * 2);
    EXPECT_EQ(costs[7], 2u * 2);

    // Open strings only: no position shift, no fret travel, even from a high grip.
    const auto open = prepare_phrase_candidate(keep(grip({0, 0, 0, 0, 0, 0})), config);
    const auto high = prepare_phrase_candidate(keep(grip({-1, 12, 14, 14, 13, -1})), config);
    EXPECT_EQ(open.static_cost, 0u);
    // Both directions are tried because the open grip has no fretted string to give it a position,
    // whether it is the start or the goal.
    for (const auto& f2 : {transition_features(open, high), transition_features(high, open)}) {
        EXPECT_EQ(f2.position_present, 0);
        EXPECT_EQ(f2.position_shift, 0);
        EXPECT_EQ(f2.fret_travel, 0);
    }
}

TEST(TransitionExplanation, DescribesVoicesHeldStringsAndCommonPitches) {
    const auto config = config_with(1, 1, 1);
    {
        SCOPED_TRACE("identical voicings with a unison");
        const auto v = prepare_phrase_candidate(keep(grip({-1, -1, 5, 0, 0, -1}, {40, 45, 50, 55, 50, 64})), config);
        const auto [e, costs] = explain_transition(v, v, kWeights);
        // Held strings are listed by string index. The shared pitch 55 sounds on two strings but
        // appears once among the common pitches, while each of the two voices keeps its own
        // movement entry.
        EXPECT_EQ(e.held_strings, (std::vector<std::uint64_t>{2, 3, 4}));
        EXPECT_EQ(e.common_pitches, (std::vector<std::uint8_t>{50, 55}));
        ASSERT_EQ(e.voice_movements.size(), 3u);
        for (const auto& m : e.voice_movements) {
            EXPECT_EQ(m.interval, 0);
            EXPECT_EQ(m.from, m.to);
        }
        EXPECT_EQ(transition_cost(costs), 0u);
    }
    {
        SCOPED_TRACE("a dropped voice");
        const auto a = prepare_phrase_candidate(keep(grip({0, 2, 2, 1, -1, -1})), config);
        const auto b = prepare_phrase_candidate(keep(grip({5, 5, 5, -1, -1, -1}, {35, 42, 47, 55, 59, 64})), config);
        const auto [e, costs] = explain_transition(a, b, kWeights);
        // The voice at 56 has no partner, so its target and interval are both empty. An interval
        // of 0 would instead claim that it stayed in place.
        const std::vector<VoiceMovement> expected{
            {PhraseNote{0, 40}, PhraseNote{0, 40}, 0},
            {PhraseNote{1, 47}, PhraseNote{1, 47}, 0},
            {PhraseNote{2, 52}, PhraseNote{2, 52}, 0},
            {PhraseNote{3, 56}, std::nullopt, std::nullopt},
        };
        EXPECT_EQ(e.voice_movements, expected);
        EXPECT_EQ(e.dropped, 1);
        // The same string indices are used on both sides, but their fret states differ, so none is
        // held. Common pitches look at pitch alone and still find three.
        EXPECT_TRUE(e.held_strings.empty());
        EXPECT_EQ(e.common_pitches, (std::vector<std::uint8_t>{40, 47, 52}));
        EXPECT_EQ(transition_cost(costs), cost_transition(a, b, kWeights));
    }
    {
        SCOPED_TRACE("an added voice");
        const auto a = prepare_phrase_candidate(keep(grip({-1, -1, -1, 0, 0, -1})), config);
        const auto b = prepare_phrase_candidate(keep(grip({-1, -1, -1, 0, 0, 0})), config);
        const auto [e, costs] = explain_transition(a, b, kWeights);
        ASSERT_EQ(e.voice_movements.size(), 3u);
        // An added voice is the mirror image of a dropped one: it has a target but no source and
        // no interval.
        EXPECT_EQ(e.voice_movements[2], (VoiceMovement{std::nullopt, PhraseNote{5, 64}, std::nullopt}));
        EXPECT_EQ(e.added, 1);
        EXPECT_EQ(costs[1], kWeights[1]);
    }
}

TEST(TransitionTables, ConstrainedTablesMarkRefusalsAndAskForEveryPair) {
    const auto config = [] {
        auto c = config_with(1, 1, 1);
        c.cyclic = true;
        return c;
    }();
    const std::vector<PhraseStep> steps{
        {std::nullopt, {grip({-1, 3, 2, 0, 1, 0}), grip({8, 10, 10, 9, 8, 8})}},
        {std::nullopt, {grip({-1, 0, 2, 2, 1, 0})}},
        {1, {grip({0, 2, 2, 1, 0, 0}), grip({0, 2, 2, 0, 0, 0})}},
    };
    // The lock on step 2 leaves the eligible lists {0, 1}, {0} and {1}. The transitions therefore
    // have 2×1, 1×1 and 1×2 pairs.
    const auto phrase = *prepare_phrase_candidates(steps, config);
    const auto layout = plan_phrase_order(3, phrase.eligible, true);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
    const AdmissionHook refuse_all = [&](std::uint64_t from, std::uint64_t to, const FrettedVoicing&,
                                         const FrettedVoicing&) {
        asked.emplace_back(from, to);
        return false;
    };
    const auto tables = build_transition_tables(phrase, layout, config, refuse_all);
    ASSERT_TRUE(tables.has_value());
    // Refused pairs count as evaluations as well, so a hook that refuses everything does not
    // reduce the reported work.
    EXPECT_EQ(tables->evaluations, 2u + 1 + 2);
    // The cyclic search would start at step 1, which has the fewest candidates, but the tables are
    // filled by source step starting from 0. The hook is asked once for each eligible pair, and
    // the lock keeps the other candidate of step 2 from being asked about.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected{{0, 1}, {0, 1}, {1, 2}, {2, 0}, {2, 0}};
    EXPECT_EQ(asked, expected);
    for (const auto& t : tables->tables)
        for (auto cost : t.costs) EXPECT_EQ(cost, kRefusedTransition);

    const auto plain = build_transition_tables(phrase, layout, config);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->tables[2].columns, 2u);
    // Rows and columns are positions in the eligible lists, not candidate indices. Row 0 of this
    // table is candidate 1 of step 2, its only eligible one, and column 1 is candidate 1 of step
    // 0.
    EXPECT_EQ(plain->tables[2].at(0, 1),
              cost_transition(phrase.candidates[2][1], phrase.candidates[0][1], kWeights));

    auto tight = config;
    // One less than the five pairs needed. The table builder keeps its own count and stops with an
    // error that shows 4/4, without returning the tables finished so far.
    tight.candidate_edges_budget = 4;
    const auto stopped = build_transition_tables(phrase, layout, tight);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().message,
              "Phrase arrangement reached the CandidateEdges budget (4/4); no partial result was applied");
}

}  // namespace
}  // namespace fret

namespace fret {
namespace {

// The tables cost pairs with a lean alignment; explanations walk the full table. Both must agree
// on every pair, or a plan's total would differ from its route's.
TEST(TransitionTables, TableCostsEqualTheExplainedComponents) {
    std::mt19937_64 rng(0xA119'0001);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Fully muted grips are not filtered out here, so pairs in which one side has no voices can
    // occur as well.
    auto random_grip = [&] {
        std::array<int, 6> frets{};
        const int base = pick(1, 12);
        for (auto& f : frets) {
            const int r = pick(0, 4);
            f = r == 0 ? -1 : r == 1 ? 0 : base + pick(0, 4);
        }
        return keep(testing::grip(frets));
    };
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        std::array<std::uint16_t, 8> weights{};
        // About a third of the weights are drawn from the whole 16-bit range, so large products
        // are compared alongside everyday ones.
        for (auto& w : weights) w = static_cast<std::uint16_t>(pick(0, 2) == 0 ? pick(0, 65535) : pick(0, 60));
        const auto config = config_with(1, 1, 1);
        // The lambda returns its grip by value, and binding the result to a const reference keeps
        // that copy alive until the round ends. The candidates made from it below depend on this.
        const FrettedVoicing& va = random_grip();
        // Half the pairs share most strings, so held voices are common.
        const FrettedVoicing& vb = pick(0, 1) ? random_grip() : [&]() -> const FrettedVoicing& {
            std::array<int, 6> frets{};
            // Translates the first voicing back to fret numbers and then redraws one string. The
            // other five keep their state, and those that sound become held voices. The redraw may
            // hit the old value, in which case the two voicings are identical.
            for (std::size_t s = 0; s < 6; ++s)
                frets[s] = va.strings[s].is_muted() ? -1 : va.strings[s].is_open() ? 0 : va.strings[s].fret;
            frets[static_cast<std::size_t>(pick(0, 5))] = pick(-1, 5);
            return keep(testing::grip(frets));
        }();
        const auto a = prepare_phrase_candidate(va, config);
        const auto b = prepare_phrase_candidate(vb, config);
        // The held strings can be computed from prepared candidates or from raw voicings, and both
        // forms have to give the same answer.
        EXPECT_EQ(held_strings(a, b), held_strings(va, vb));
        const auto [explanation, costs] = explain_transition(a, b, weights);
        EXPECT_EQ(cost_transition(a, b, weights), transition_cost(costs));
        std::uint64_t moved = 0;
        // Intervals are signed, so they are added by size. Dropped and added voices have no
        // interval and contribute nothing to the moved semitones.
        for (const auto& m : explanation.voice_movements) moved += m.interval ? std::abs(*m.interval) : 0;
        EXPECT_EQ(moved, explanation.moved_semitones);
    }
}

// Tables cost several columns at once; every entry must equal the pair costed alone, whatever the
// column count (short last groups included) and however many strings the pairs hold.
TEST(TransitionTables, EveryEntryEqualsThePairCostedAlone) {
    std::mt19937_64 rng(0x7AB1'E500);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::array<std::array<int, 6>, 4> shapes{{{-1, 3, 2, 0, 1, 0}, {0, 2, 2, 1, 0, 0},
                                                    {3, 2, 0, 0, 0, 3}, {-1, 0, 2, 2, 1, 0}}};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<PhraseStep> steps(3);
        for (auto& step : steps) {
            // Between 1 and 9 candidates per step vary both the rows and the columns, so groups of
            // different lengths are left at the end of a row.
            const int count = pick(1, 9);
            for (int c = 0; c < count; ++c) {
                // Starting from a few common shapes and changing at most three strings keeps many
                // strings equal between candidates, which makes held voices frequent.
                std::array<int, 6> frets = shapes[static_cast<std::size_t>(pick(0, 3))];
                for (int changes = pick(0, 3); changes > 0; --changes)
                    frets[static_cast<std::size_t>(pick(0, 5))] = pick(-1, 7);
                step.candidates.push_back(testing::grip(frets));
            }
        }
        // The static weights have no influence on the comparison, since table entries hold
        // transition costs only.
        auto config = config_with(1, 2, 3);
        // Roughly one weight in three is the largest 16-bit value, which puts the largest weighted
        // sums through the grouped costing.
        for (auto& w : config.transition_weights) w = static_cast<std::uint16_t>(pick(0, 2) ? pick(0, 50) : 65535);
        config.cyclic = pick(0, 1) == 1;
        const auto phrase = *prepare_phrase_candidates(steps, config);
        const auto layout = plan_phrase_order(3, phrase.eligible, config.cyclic);
        const auto tables = *build_transition_tables(phrase, layout, config);
        // No step is locked, so the eligible positions equal the candidate indices and the loops
        // can address the table directly. A linear phrase has two transitions; a cyclic one has a
        // third, for which the modulo leads back to step 0.
        for (std::uint64_t t = 0; t < layout.transitions; ++t) {
            const std::uint64_t to = (t + 1) % 3;
            for (std::uint64_t r = 0; r < steps[t].candidates.size(); ++r)
                for (std::uint64_t c = 0; c < steps[to].candidates.size(); ++c)
                    ASSERT_EQ(tables.tables[t].at(r, c),
                              cost_transition(phrase.candidates[t][r], phrase.candidates[to][c],
                                              config.transition_weights))
                        << "transition " << t << " row " << r << " column " << c;
        }
    }
}

}  // namespace
}  // namespace fret
