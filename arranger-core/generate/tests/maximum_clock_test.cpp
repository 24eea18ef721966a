/*
 * Checks the highest tempo derived from a set of named plans and the song's own tempo. The lowest
 * maximum among the plans decides, no result here exceeds 320 unless the song itself is faster,
 * and the song's tempo is the floor.
 */
#include "arranger/accompaniment/section_arrangement/reachability/maximum_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "contract_fixtures.hpp"

namespace arranger {
namespace {

// Without a maximum the plan has no manifest at all, which differs from a manifest holding a
// not-a-number maximum.
Accompaniment plan_with(std::optional<float> maximum_bpm, std::uint8_t alt_time = 0) {
    Accompaniment plan;
    plan.options.alt_time = alt_time;
    if (maximum_bpm) {
        plan.manifest = testing_support::rock_manifest();
        plan.manifest->tempo.maximum_bpm = *maximum_bpm;
    }
    return plan;
}

TEST(MaximumClockTempo, LowestStyleMaximumOnEachPlansClockButNeverBelowTheSong) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::map<std::string, Accompaniment> plans;
        float song;
        float expected;
    };
    // In double time the ceiling of 320 is halved, so a style at 500 gives 160. A not-a-number
    // style or song tempo must drop out of the comparison instead of spreading into the result.
    const std::vector<Case> cases{
        {"one style at 160", {{"a", plan_with(160)}}, 90, 160},
        {"lowest of two", {{"a", plan_with(260)}, {"b", plan_with(200)}}, 90, 200},
        {"song already faster", {{"a", plan_with(160)}}, 180, 180},
        {"no manifest: the ceiling", {{"a", plan_with(std::nullopt)}}, 90, 320},
        {"style above the ceiling", {{"a", plan_with(500)}}, 90, 320},
        {"half time doubles the ceiling", {{"a", plan_with(500, 1)}}, 90, 320},
        {"double time halves it", {{"a", plan_with(500, 2)}}, 90, 160},
        {"not-a-number style", {{"a", plan_with(nan, 2)}}, 90, 160},
        {"not-a-number song", {{"a", plan_with(240)}}, nan, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(maximum_clock_tempo(c.plans, c.song), c.expected);
    }
}

}  // namespace
}  // namespace arranger
