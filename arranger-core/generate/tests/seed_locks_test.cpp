/*
 * Checks how the sampled bass and drum seeds of a plan are captured and how locked parts keep the
 * seeds of the previous plan. A part's own seed is the option seed plus its take;
 * verify_sampled_seed_locks stores these pairs for the plan and its sections, and takes a locked
 * part's seed from the previous plan instead. That is allowed only if the previous source and
 * clock still match, so the tests change one of these at a time. A refusal must leave the plan as
 * it was. The smaller functions for pairs and pulse captures are tested directly near the end.
 */
#include "arranger/accompaniment/generate/seed_locks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "plan_fixtures.hpp"

namespace arranger {
namespace {

using testing_support::keyboard_plan;
using testing_support::plain_plan;
using testing_support::sectioned_plan;

// Goes through the same factory as other generation errors, so whole errors can be compared, not
// just their texts.
GenerationError lock_error(std::string text) {
    return make_generation_error(GenerationErrorKind::IncompatibleLock, std::move(text));
}

// The resulting pair is seed + take for each part: 200 with takes 3 and 4 gives 203 for bass and
// 204 for drums.
void set_seed(GenerationOptions& options, std::uint64_t seed, std::uint32_t bass_take,
              std::uint32_t drums_take) {
    options.seed = seed;
    options.takes[kBassPart] = bass_take;
    options.takes[kDrumsPart] = drums_take;
}

// Plan pair (101, 102), verse (203, 204), chorus (300, 300).
Accompaniment seeded_sections() {
    // The three bases lie far apart, so a seed taken from the wrong level shows at once in its
    // hundreds.
    Accompaniment plan = sectioned_plan();
    set_seed(plan.options, 100, 1, 2);
    set_seed(plan.section_settings["verse"].options, 200, 3, 4);
    set_seed(plan.section_settings["chorus"].options, 300, 0, 0);
    return plan;
}

// The plan as the previous generation left it: its seeds captured.
Accompaniment verified(Accompaniment plan) {
    // Throws on failure because it returns a plan and so cannot use ASSERT. The argument is a
    // copy, and the caller's plan stays without a capture.
    auto ok = verify_sampled_seed_locks(plan, nullptr);
    if (!ok) throw std::logic_error(ok.error().message);
    return plan;
}

// Takes the plan by value, so callers can use one plan for several refusals.
void expect_refused_unchanged(Accompaniment plan, const Accompaniment* previous,
                              const GenerationError& error) {
    const Accompaniment before = plan;
    const auto result = verify_sampled_seed_locks(plan, previous);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), error);
    // Compares the whole plan: neither the schema version nor a part of the capture may have been
    // written before the refusal.
    EXPECT_EQ(plan, before);
}

TEST(VerifySampledSeedLocks, WithoutLocksCapturesEveryOwnPairAtSchemaFour) {
    Accompaniment plan = seeded_sections();
    ASSERT_TRUE(verify_sampled_seed_locks(plan, nullptr).has_value());
    EXPECT_EQ(plan.schema_version, 4u);
    // The outer pair is the plan's own, 100 + 1 and 100 + 2. The sections have their own entries,
    // and the chorus has 300 twice because both its takes are 0.
    EXPECT_EQ(plan.sampled_seeds,
              (SampledSeedCapture{101, 102, {{"chorus", {300, 300}}, {"verse", {203, 204}}}, 1}));
    EXPECT_TRUE(validate_accompaniment(plan).has_value());

    Accompaniment plain = plain_plan();
    set_seed(plain.options, 7, 1, 2);
    ASSERT_TRUE(verify_sampled_seed_locks(plain, nullptr).has_value());
    // A plan without sections gets an empty section list and still the pair 7 + 1 and 7 + 2.
    EXPECT_EQ(plain.sampled_seeds, (SampledSeedCapture{8, 9, {}, 1}));
    EXPECT_EQ(plain.schema_version, 4u);
}

TEST(VerifySampledSeedLocks, ALockedSectionKeepsItsPreviousSeedForTheLockedPartOnly) {
    const Accompaniment previous = verified(seeded_sections());
    Accompaniment plan = seeded_sections();
    GenerationOptions& verse = plan.section_settings["verse"].options;
    // The new takes would give 207 and 208. Only the bass is locked, so it stays at the earlier
    // 203 while the drums move on to 208.
    set_seed(verse, 200, 7, 8);
    verse.locks[kBassPart] = true;
    set_seed(plan.options, 100, 5, 6);

    ASSERT_TRUE(verify_sampled_seed_locks(plan, &previous).has_value());
    // The plan's own pair moves to 105 and 106, since a lock on a section does not hold the seeds
    // around it.
    EXPECT_EQ(plan.sampled_seeds,
              (SampledSeedCapture{105, 106, {{"chorus", {300, 300}}, {"verse", {203, 208}}}, 1}));
    EXPECT_EQ(section_seed_pair(plan, "verse"), (SeedPair{203, 208}));
}

TEST(VerifySampledSeedLocks, RefusesALockedSectionWhoseSourceOrClockMoved) {
    const Accompaniment previous = verified(seeded_sections());
    Accompaniment locked = seeded_sections();
    locked.section_settings["verse"].options.locks[kDrumsPart] = true;

    // One tick is enough to count as moved. Start and end shift together, so the length stays the
    // same and only the place differs.
    Accompaniment moved = locked;
    for (auto& o : moved.source_occurrences) {
        if (o.section_id != "verse") continue;
        o.source_start += 1;
        o.source_end += 1;
    }
    // Shows that the shifted plan is valid in itself, so the refusal below comes from the lock and
    // not from validation.
    ASSERT_TRUE(validate_accompaniment(moved).has_value());
    const GenerationError changed = lock_error("locked sampled source clock/geometry changed");
    expect_refused_unchanged(moved, &previous, changed);

    Accompaniment faster = locked;
    faster.tempo_bpm = 121.0f;
    expect_refused_unchanged(faster, &previous, changed);

    // Halving the resolution leaves the tick numbers as they are but changes the time they stand
    // for, so it counts as a changed clock.
    Accompaniment finer = locked;
    finer.ticks_per_quarter = 480;
    expect_refused_unchanged(finer, &previous, changed);

    // The source is where it was and the clock the same: the lock holds.
    Accompaniment same = locked;
    EXPECT_TRUE(verify_sampled_seed_locks(same, &previous).has_value());
}

TEST(VerifySampledSeedLocks, ALockedSectionNeedsBothCanonicalMappings) {
    // The chorus keeps its options, but with no previous plan there is nothing to take the locked
    // seed from.
    Accompaniment locked = seeded_sections();
    locked.section_settings["chorus"].options.locks[kBassPart] = true;
    expect_refused_unchanged(locked, nullptr, lock_error("locked sampled source has no previous capture"));

    // The bridge has settings but no occurrence, so no place in the source can be compared. The
    // previous plan is complete, which leaves the current one as the cause.
    Accompaniment unmapped = seeded_sections();
    unmapped.section_settings["bridge"] = testing_support::rock_settings();
    unmapped.section_settings["bridge"].options.locks[kBassPart] = true;
    const Accompaniment previous = verified(seeded_sections());
    expect_refused_unchanged(unmapped, &previous, lock_error("sampled source has no canonical mapping"));

    // The reverse case: the previous plan still has chorus settings, but no occurrence shows where
    // its source was.
    Accompaniment no_chorus = seeded_sections();
    std::erase_if(no_chorus.source_occurrences, [](const auto& o) { return o.section_id == "chorus"; });
    ASSERT_TRUE(validate_accompaniment(no_chorus).has_value());
    expect_refused_unchanged(locked, &no_chorus,
                             lock_error("locked sampled source has no previous canonical mapping"));
}

TEST(VerifySampledSeedLocks, AGlobalLockNeedsAnUnchangedPreviousClock) {
    Accompaniment plan = plain_plan();
    set_seed(plan.options, 10, 1, 2);
    // This lock sits on the plan's own options, not on a section, so the plan's clock and length
    // as a whole must match.
    plan.options.locks[kDrumsPart] = true;
    expect_refused_unchanged(plan, nullptr, lock_error("locked sampled voice has no previous capture"));

    const GenerationError moved = lock_error("locked sampled voice changed its global clock/source address space");
    Accompaniment longer = plain_plan();
    longer.length_ticks = 11520;
    expect_refused_unchanged(plan, &longer, moved);
    // A previous plan with sections places its sources differently from a plain one, so it cannot
    // back a lock on the whole plan.
    const Accompaniment sectioned = sectioned_plan();
    expect_refused_unchanged(plan, &sectioned, moved);

    // The previous plan's capture gives the locked drums; without one its options do.
    Accompaniment previous = plain_plan();
    // Nothing is captured yet, so the locked drums come from the previous options, 50 + 2 = 52,
    // and the free bass from the new ones, 10 + 1 = 11.
    set_seed(previous.options, 50, 1, 2);
    Accompaniment fresh = plan;
    ASSERT_TRUE(verify_sampled_seed_locks(fresh, &previous).has_value());
    EXPECT_EQ(fresh.sampled_seeds, (SampledSeedCapture{11, 52, {}, 1}));

    previous = verified(previous);
    // Makes the capture differ from the options, which still give 52. The expected 99 proves that
    // a capture wins where there is one.
    previous.sampled_seeds->drums_seed = 99;
    Accompaniment again = plan;
    ASSERT_TRUE(verify_sampled_seed_locks(again, &previous).has_value());
    EXPECT_EQ(again.sampled_seeds, (SampledSeedCapture{11, 99, {}, 1}));
}

TEST(VerifySampledSeedLocks, ValidatesThePlanThenThePreviousPlanFirst) {
    // Both plans are invalid here, so the message tells which is checked first: the tempo of the
    // new one, not the schema of the previous one.
    Accompaniment plan = seeded_sections();
    plan.tempo_bpm = 400.0f;
    Accompaniment previous = seeded_sections();
    previous.schema_version = 3;
    expect_refused_unchanged(plan, &previous,
                             make_generation_error(GenerationErrorKind::InvalidSongModel,
                                                   "accompaniment tempo must be finite and in 20..=320 BPM"));
    expect_refused_unchanged(seeded_sections(), &previous,
                             make_generation_error(GenerationErrorKind::InvalidSongModel,
                                                   "unsupported accompaniment schema version 3"));

    // A keyboard plan passes its projection; its schema is written under the keyboard part.
    Accompaniment keys = keyboard_plan();
    ASSERT_TRUE(verify_sampled_seed_locks(keys, nullptr).has_value());
    // The outer version stays that of the keyboard plan, and the 4 goes to the base version kept
    // with the keyboard part.
    EXPECT_EQ(keys.schema_version, kKeyboardSchemaVersion);
    EXPECT_EQ(keys.keyboard->base_schema_version, 4u);
    EXPECT_TRUE(keys.sampled_seeds.has_value());
}

TEST(ResolveSampledSeeds, TakesLockedSeedsFromThePreviousPair) {
    const SeedPair current{1, 2};
    // Without a lock no previous pair is needed, so nullopt is fine here and an error in the last
    // case.
    EXPECT_EQ(resolve_sampled_seeds(current, false, false, std::nullopt), current);
    // The choice is made per part: a locked bass takes 8 from the previous pair while the drums
    // keep their own 2.
    EXPECT_EQ(resolve_sampled_seeds(current, true, false, SeedPair{8, 9}), (SeedPair{8, 2}));
    EXPECT_EQ(resolve_sampled_seeds(current, false, true, SeedPair{8, 9}), (SeedPair{1, 9}));
    EXPECT_EQ(resolve_sampled_seeds(current, true, true, SeedPair{8, 9}), (SeedPair{8, 9}));
    EXPECT_EQ(resolve_sampled_seeds(current, false, true, std::nullopt).error(),
              lock_error("captured sampled-seed locks require a verifiable previous voice"));
}

TEST(SeedPairs, FallBackFromCaptureToSectionToPlanOptionsAndWrap) {
    Accompaniment plan = seeded_sections();
    EXPECT_EQ(plan_seed_pair(plan), (SeedPair{101, 102}));
    EXPECT_EQ(section_seed_pair(plan, "verse"), (SeedPair{203, 204}));
    // The bridge has no settings of its own, so the plan's options answer for it.
    EXPECT_EQ(section_seed_pair(plan, "bridge"), (SeedPair{101, 102}));

    plan.sampled_seeds = SampledSeedCapture{5, 6, {{"verse", {7, 8}}}, 1};
    EXPECT_EQ(plan_seed_pair(plan), (SeedPair{5, 6}));
    EXPECT_EQ(section_seed_pair(plan, "verse"), (SeedPair{7, 8}));
    // The capture has no chorus entry, so the chorus falls back to its own options, 300 + 0, and
    // not to the captured plan pair.
    EXPECT_EQ(section_seed_pair(plan, "chorus"), (SeedPair{300, 300}));
    // Without a section entry the plan's options answer, not its captured pair.
    EXPECT_EQ(section_seed_pair(plan, "bridge"), (SeedPair{101, 102}));

    GenerationOptions options;
    set_seed(options, std::numeric_limits<std::uint64_t>::max(), 1, 2);
    // The sum wraps in 64 bits: the largest seed plus 1 is 0 and plus 2 is 1.
    EXPECT_EQ(options_seed_pair(options), (SeedPair{0, 1}));
}

TEST(ChartPulseCapturesDiffer, ComparesPresenceRevisionPointsAndSources) {
    const ChartMeterCapture capture{{sequencer::MeterPoint{{}, 0, 0, 3, 4}},
                                    {{"verse", CapturedSourceClock{}}},
                                    1};
    EXPECT_FALSE(chart_pulse_captures_differ(std::nullopt, std::nullopt));
    EXPECT_FALSE(chart_pulse_captures_differ(capture, capture));
    EXPECT_TRUE(chart_pulse_captures_differ(capture, std::nullopt));
    // Starts from an equal copy and is reset before each further change, so a difference found can
    // only come from the one field just altered.
    ChartMeterCapture other = capture;
    other.revision = 2;
    EXPECT_TRUE(chart_pulse_captures_differ(capture, other));
    other = capture;
    other.meter_points[0].beat_groups = {1, 2};
    EXPECT_TRUE(chart_pulse_captures_differ(capture, other));
    other = capture;
    other.source_clocks["verse"].end = 1;
    EXPECT_TRUE(chart_pulse_captures_differ(capture, other));
}

// Compares the message, which puts the kind's own prefix before the lock text. The tempo is the
// only clock value changed, and the chorus lock is what makes it matter.
TEST(VerifySampledSeedLocks, AMovedLockedSourceCarriesItsFullText) {
    Accompaniment previous = testing_support::sectioned_plan();
    ASSERT_TRUE(verify_sampled_seed_locks(previous, nullptr).has_value());
    Accompaniment plan = testing_support::sectioned_plan();
    plan.section_settings["chorus"].options.locks[kBassPart] = true;
    plan.tempo_bpm = 100.0f;
    EXPECT_EQ(verify_sampled_seed_locks(plan, &previous).error().message,
              "locked accompaniment is incompatible: locked sampled source clock/geometry changed");
}

}  // namespace
}  // namespace arranger
