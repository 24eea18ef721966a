// What an edit costs: the preparation counters of the score cache, directly and through a session.
#include <gtest/gtest.h>

#include "player/parts/region/region.hpp"
#include "session_fixtures.hpp"

namespace player::session {
namespace {

using namespace testing;

// Work counted during preparation. It holds either the running totals or the difference between
// two readings; the tests compare differences, so earlier work doesn't matter.
struct Costs {
    std::uint64_t takes, splices, shapings;
    bool operator==(const Costs&) const = default;
};

// Lets a failed comparison print the three counts by name.
std::ostream& operator<<(std::ostream& out, const Costs& c) {
    return out << "{takes " << c.takes << ", splices " << c.splices << ", shapings " << c.shapings << "}";
}

// Runs prepare_score against one cache that lives as long as the test, so each call sees what the
// previous one left. The counters are shared with the seams, which is how a test can read the work
// done inside the call.
class ScoreCacheTest : public ::testing::Test {
protected:
    Costs costs_since(const Costs& before) const {
        return Costs{counters->takes_generated - before.takes, counters->splices - before.splices,
                     counters->shapings - before.shapings};
    }
    Costs now() const { return Costs{counters->takes_generated, counters->splices, counters->shapings}; }

    std::expected<parts::SharedScore, std::string> prepare(const Settings& settings) {
        return prepare_score(preset, settings, cache, seams);
    }

    std::shared_ptr<FakeTakes> takes = std::make_shared<FakeTakes>();
    std::shared_ptr<PreparationCounters> counters = std::make_shared<PreparationCounters>();
    // Members are initialised in the order they are declared, so the seams must stay below the
    // takes and counters they use, and the base settings below their preset.
    PreparationSeams seams{fake_generator(takes), counters, nullptr};
    chart::ChartPreset preset = preset_for(PartRole::Keys);
    Settings base = default_settings_from_preset(preset);
    ScoreCache cache;
};

// Works on its own copy of the settings, so a longer list can be built from a shorter one without
// changing it. The regions are applied in the order given.
Settings with_regions(Settings settings, std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> regions) {
    for (auto region : regions) EXPECT_TRUE(apply_region_selection(settings, region).has_value());
    return settings;
}

TEST_F(ScoreCacheTest, EachEditCostsOnlyWhatItChanges) {
    // The regions of three are the first three of four. That lets the cached score for three be
    // extended instead of being prepared from the start.
    Settings three = with_regions(base, {{0, 2}, {4, 6}, {8, 10}});
    Settings four = with_regions(three, {{12, 14}});
    Settings other_sound = four;
    other_sound.sound.bypass = true;
    Settings shaped = four;
    shaped.shaping = Shaping{0.8f, 0.3f};
    Settings other_chart = four;
    set_chart_text(other_chart, "C | F | G | C");

    struct Case {
        const char* edit;
        const Settings* settings;
        Costs costs;
        bool cache_kept;  // the cached score is the one before the edit
    };
    // The order of the rows matters, since each cost depends on the cache left by the row before.
    // The first row needs the opening take plus one for each region, so 4 takes and 3 splices. The
    // fourth region then adds 1 and 1. Going back to neutral shaping is free because shaping left
    // the unshaped score in the cache.
    const Case cases[] = {
        {"the first take with three regions", &three, {4, 3, 0}, false},
        {"a fourth region", &four, {1, 1, 0}, false},
        {"the same settings", &four, {0, 0, 0}, true},
        {"only the sound", &other_sound, {0, 0, 0}, true},
        {"only the shaping", &shaped, {0, 0, 1}, true},
        {"back to neutral shaping", &four, {0, 0, 0}, true},
        {"another chart drops the regions", &other_chart, {1, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        const Costs before = now();
        // The cache is empty before the first row, so a null pointer stands for the old score
        // there.
        const parts::SharedScore cached_before = cache ? cache->score : nullptr;
        auto score = prepare(*c.settings);
        ASSERT_TRUE(score.has_value()) << score.error();
        EXPECT_EQ(costs_since(before), c.costs);
        // Compares the pointers, not the contents: a kept cache must hold the very same score
        // object, not an equal one made again.
        EXPECT_EQ(cache->score == cached_before, c.cache_kept);
        const bool neutral = c.settings->shaping == Shaping{};
        EXPECT_EQ(*score == cache->score, neutral);  // a shaped score is never cached
    }
}

TEST_F(ScoreCacheTest, ExtendingTheCacheGivesTheSameScoreAsPreparingAfresh) {
    Settings three = with_regions(base, {{0, 2}, {4, 6}, {8, 10}});
    Settings four = with_regions(three, {{12, 14}});
    ASSERT_TRUE(prepare(three).has_value());
    auto extended = prepare(four);
    ScoreCache fresh;
    auto direct = prepare_score(preset, four, fresh, seams);
    ASSERT_TRUE(extended.has_value() && direct.has_value());
    // The first star opens the expected and the second the shared pointer, so the contents are
    // compared. The two scores are separate objects: one grew by a region from the cache, the
    // other was prepared from an empty cache.
    EXPECT_EQ(**extended, **direct);
}

TEST_F(ScoreCacheTest, AFailureKeepsThePreviousCache) {
    Settings three = with_regions(base, {{0, 2}, {4, 6}, {8, 10}});
    ASSERT_TRUE(prepare(three).has_value());
    const ScoreCache before = cache;
    // One refusal is enough, because with three regions cached the fourth needs only one new take.
    takes->fail_next = 1;
    auto failed = prepare(with_regions(three, {{12, 14}}));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "Take refused");
    // Key and score must stay together. If the key moved on without its score, a later request for
    // the four regions would be answered with the score for three.
    EXPECT_EQ(cache->key, before->key);
    EXPECT_EQ(cache->score, before->score);
}

TEST_F(ScoreCacheTest, ShapingOutOfRangeIsAMessage) {
    Settings shaped = base;
    shaped.shaping.ring = 2.0f;
    auto score = prepare(shaped);
    ASSERT_FALSE(score.has_value());
    EXPECT_EQ(score.error(), "Invalid gesture");
}

TEST(SessionCosts, ARerollThatCannotChangeTriesFourTimesThenReverts) {
    Harness harness;
    harness.takes->effect = TakeEffect::None;
    Session session = harness.open();
    // Takes the opening result first, so that the session has a playing score for the reroll to be
    // compared with.
    ASSERT_TRUE(next_outcome(session).has_value());
    const auto playing = session.prepared;
    const Settings applied = session.applied;
    const std::uint64_t splices_before = harness.counters->splices;
    ASSERT_TRUE(apply_session_command(session, SelectBeats{4, 8}).has_value());
    EXPECT_NE(session.current, applied);  // the selection is shown at once
    const auto outcome = next_outcome(session);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, (WorkerOutcome{Identical{2}}));
    EXPECT_EQ(harness.counters->splices - splices_before, 4u);  // one splice per attempt
    // The selection shown at once is withdrawn when no attempt differs, so the settings again
    // describe the score that is playing. The next check compares pointers, so that score must not
    // have been replaced by an equal one.
    EXPECT_EQ(session.current, applied);
    EXPECT_EQ(session.prepared, playing);
}

TEST(SessionCosts, ARerollThatChangesIsAcceptedWithTheTakeTheWorkerChose) {
    Harness harness;
    harness.takes->effect = TakeEffect::MovesKeys;
    Session session = harness.open();
    ASSERT_TRUE(next_outcome(session).has_value());
    // Holds on to the old score, which the session replaces when the new one is accepted.
    const auto previous = session.prepared;
    ASSERT_TRUE(apply_session_command(session, SelectBeats{4, 8}).has_value());
    const Settings submitted = session.current;
    const auto outcome = next_outcome(session);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<Prepared>(*outcome));
    EXPECT_EQ(session.current, submitted);  // the first attempt differed: the take number stays
    // The change must stay inside the selection: beats 4 to 8 differ, while beats 8 to 16 still
    // match the previous take.
    EXPECT_TRUE(parts::region_differs(*session.prepared, *previous, parts::BeatRange{4, 8}));
    EXPECT_FALSE(parts::region_differs(*session.prepared, *previous, parts::BeatRange{8, 16}));
}

TEST(SessionCosts, ASoundOnlyEditGeneratesNothing) {
    Harness harness;
    Session session = harness.open();
    ASSERT_TRUE(next_outcome(session).has_value());
    // Read after the opening result has arrived, because preparing the opening score generates a
    // take of its own.
    const std::uint64_t takes_before = harness.counters->takes_generated;
    Settings quieter = session.current;
    quieter.sound.bypass = true;
    ASSERT_TRUE(apply_session_command(session, ApplySettings{quieter}).has_value());
    ASSERT_TRUE(next_outcome(session).has_value());
    EXPECT_EQ(harness.counters->takes_generated, takes_before);
    EXPECT_TRUE(session.applied.sound.bypass);
}

}  // namespace
}  // namespace player::session
