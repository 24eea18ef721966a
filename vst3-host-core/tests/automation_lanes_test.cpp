// Automation lanes: their checks, the chunk split they impose and what each chunk's queues get.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vst3_host/runtime/automation_lanes.hpp"

namespace {

using namespace vst3_host;

// The queue points delivered for one chunk, per lane in order.
std::vector<std::vector<ParamPoint>> deliver(const AutomationLanes& lanes, std::uint64_t start,
                                             std::uint64_t end) {
    // Far more queues than the lanes in these tests need, so running out of them cannot be the
    // cause of a failure here.
    auto changes = reserve_input_parameter_changes(256);
    auto ok = deliver_automation_lanes(lanes, *changes, start, end);
    EXPECT_TRUE(ok) << ok.error().message;
    std::vector<std::vector<ParamPoint>> queues;
    for (std::int32_t q = 0; q < changes->getParameterCount(); ++q) {
        auto* queue = changes->getParameterData(q);
        // Queue q must belong to lane q. The callers rely on this when they compare queues by
        // position and leave the parameter IDs out.
        EXPECT_EQ(queue->getParameterId(), lanes.parameter_id(static_cast<std::size_t>(q)));
        std::vector<ParamPoint> points(static_cast<std::size_t>(queue->getPointCount()));
        for (std::size_t i = 0; i < points.size(); ++i)
            queue->getPoint(static_cast<std::int32_t>(i), &points[i].sample_offset,
                            &points[i].value);
        queues.push_back(points);
    }
    return queues;
}

TEST(AutomationLanes, ARampIsDeliveredWithItsValuesAtTheChunkEdges) {
    const std::vector<AutomationLane> lanes = {{7, {{0, 0.0}, {100, 1.0}}}};
    const AutomationLanes view(lanes);
    // The end of a chunk is exclusive, so its last frame is 63, where the ramp from 0 to 1 over
    // 100 samples has reached 0.63. The next chunk opens with 0.64 at sample 64, and the lane's
    // point at sample 100 lands at offset 36. After that the value holds, so no closing point is
    // needed.
    EXPECT_EQ(deliver(view, 0, 64), (std::vector<std::vector<ParamPoint>>{{{0, 0.0}, {63, 0.63}}}));
    EXPECT_EQ(deliver(view, 64, 128),
              (std::vector<std::vector<ParamPoint>>{{{0, 0.64}, {36, 1.0}}}));
}

TEST(AutomationLanes, FortyPointsSplitTheFirstChunkAtThirtyTwo) {
    AutomationLane lane{3, {}};
    for (std::uint64_t s = 0; s < 40; ++s) lane.points.push_back({s, static_cast<double>(s) / 64});
    const std::vector<AutomationLane> lanes = {lane};
    const AutomationLanes view(lanes);
    // Samples 0 to 31 carry one point each. The first and last of them already sit on the chunk's
    // edges, so exactly 32 points describe the chunk and no extra edge values are added.
    EXPECT_EQ(automation_split_point(view, 0, 512), 32u);
    const auto queues = deliver(view, 0, 32);
    ASSERT_EQ(queues.size(), 1u);
    EXPECT_EQ(queues[0].size(), 32u);
    EXPECT_EQ(automation_split_point(view, 32, 512), 512u);  // 7 points left
    // Without the split the chunk would need 41 points: refused, not cut short.
    auto changes = reserve_input_parameter_changes(4);
    auto refused = deliver_automation_lanes(view, *changes, 0, 512);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AutomationErrorKind::QueueUnavailable);
}

TEST(AutomationLanes, AOneFrameChunkGivesEachLaneOnePoint) {
    const std::vector<AutomationLane> lanes = {{1, {{0, 0.2}, {10, 0.4}}},
                                               {2, {{0, 1.0}, {3, 0.0}, {4, 0.5}}}};
    // Lane 1 is halfway between 0.2 and 0.4 at sample 5, and the comparison is exact, so the
    // expected number is the rounded double and not 0.3. Lane 2 has passed its last point at
    // sample 4 and holds 0.5.
    EXPECT_EQ(deliver(AutomationLanes(lanes), 5, 6),
              (std::vector<std::vector<ParamPoint>>{{{0, 0.30000000000000004}}, {{0, 0.5}}}));
}

TEST(AutomationLanes, DeliveryFailsWhenThePoolRunsOut) {
    const std::vector<AutomationLane> lanes = {{1, {{0, 0.2}}}, {2, {{0, 0.3}}}};
    // One queue for two lanes: the first lane takes it and the second finds none.
    auto changes = reserve_input_parameter_changes(1);
    auto result = deliver_automation_lanes(AutomationLanes(lanes), *changes, 0, 16);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the prepared VST3 parameter queue is unavailable");
}

TEST(AutomationLanes, ValidationReportsTheFirstFailure) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Some cases hold two faults to pin down the order of the checks. In "outside before order"
    // sample 600 is out of range and the following 10 runs backwards, and the range is reported.
    // The 129 lanes all share ID 1, yet their number is reported and not the repeated ID.
    const struct {
        const char* name;
        std::vector<AutomationLane> lanes;
        std::string message;
    } cases[] = {
        {"repeated id", {{5, {{0, 0.1}}}, {5, {{0, 0.1}}}},
         "automation parameter 5 must follow the preceding parameter ID"},
        {"descending ids", {{6, {{0, 0.1}}}, {5, {{0, 0.1}}}},
         "automation parameter 5 must follow the preceding parameter ID"},
        {"no points", {{4, {}}}, "automation parameter 4 needs an initial point at sample zero"},
        {"first at sample 1", {{4, {{1, 0.1}}}},
         "automation parameter 4 needs an initial point at sample zero"},
        {"beyond the block", {{7, {{0, 0.0}, {512, 0.5}}}},
         "automation parameter 7 has a point at sample 512 outside its 512-frame block"},
        {"repeated sample", {{8, {{0, 0.0}, {10, 0.5}, {10, 0.6}}}},
         "automation parameter 8 repeats or reverses sample 10"},
        {"outside before order", {{8, {{0, 0.0}, {600, 0.5}, {10, 0.6}}}},
         "automation parameter 8 has a point at sample 600 outside its 512-frame block"},
        {"value 1.5", {{9, {{0, 0.0}, {3, 1.5}}}},
         "automation parameter 9 needs a finite normalized value at sample 3"},
        {"value NaN", {{9, {{0, nan}}}},
         "automation parameter 9 needs a finite normalized value at sample 0"},
        {"value -0.01", {{9, {{0, -0.01}}}},
         "automation parameter 9 needs a finite normalized value at sample 0"},
        {"129 lanes", std::vector<AutomationLane>(129, {1, {{0, 0.5}}}),
         "129 parameter lanes exceed the prepared limit of 128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = validate_automation_lanes(AutomationLanes(c.lanes), 512, kParameterLaneLimit);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.message);
    }
    std::vector<AutomationLane> limit;
    // The largest input that passes: 128 lanes with a point on the last valid sample, 511. One
    // more lane, or a point at 512, fails in the cases above.
    for (std::uint32_t id = 0; id < 128; ++id) limit.push_back({id, {{0, 0.0}, {511, 1.0}}});
    EXPECT_TRUE(validate_automation_lanes(AutomationLanes(limit), 512, kParameterLaneLimit));
}

TEST(AutomationLanes, TheSharedPointFormChecksItsRanges) {
    const std::vector<AutomationPoint> shared = {{0, 0.0}, {50, 1.0}, {0, 0.5}};
    // Each range gives the first point, the end (exclusive) and the parameter ID. Here parameter 1
    // uses points 0 and 1 of the shared array, and parameter 2 uses point 2 alone.
    const std::vector<AutomationLaneRange> good = {{0, 2, 1}, {2, 3, 2}};
    const AutomationLanes view(good, shared);
    ASSERT_TRUE(validate_automation_lanes(view, 64, kParameterLaneLimit));
    // Sample 24 lies on the ramp from 0 to 1 over 50 samples, so its value is 24 / 50 = 0.48.
    EXPECT_EQ(deliver(view, 0, 25),
              (std::vector<std::vector<ParamPoint>>{{{0, 0.0}, {24, 0.48}}, {{0, 0.5}}}));
    // The first list ends at 4 although only three points are shared; the second has a range whose
    // end lies before its start.
    for (const auto& bad : {std::vector<AutomationLaneRange>{{0, 2, 1}, {2, 4, 2}},
                            std::vector<AutomationLaneRange>{{2, 1, 1}}}) {
        auto result = validate_automation_lanes(AutomationLanes(bad, shared), 64, 128);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, AutomationErrorKind::PointRange);
    }
}

TEST(AutomationLanes, LaneHasParameterFindsIdsInTheOrderedLanes) {
    std::vector<AutomationLane> lanes;
    for (std::uint32_t id : {2u, 4u, 9u, 100u}) lanes.push_back({id, {{0, 0.5}}});
    const AutomationLanes view(lanes);
    // The IDs tried fall below the first lane, between lanes and beyond the last one, so a search
    // that stops next to a match would show up.
    for (std::uint32_t id = 0; id < 110; ++id)
        EXPECT_EQ(lane_has_parameter(view, id), id == 2 || id == 4 || id == 9 || id == 100) << id;
    EXPECT_FALSE(lane_has_parameter(AutomationLanes(), 2));
}

// Independent reference: the lane's value at a sample, by walking its segments.
double reference_value(const std::vector<AutomationPoint>& points, std::uint64_t s) {
    // Needs an initial point at sample zero, as validation demands. The first point is then never
    // later than s, so points[i - 1] below exists.
    double value = points.front().value;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].sample > s) {
            const auto& a = points[i - 1];
            const auto& b = points[i];
            return a.value +
                   (b.value - a.value) * double(s - a.sample) / double(b.sample - a.sample);
        }
        value = points[i].value;
    }
    // No later point was found, so the lane holds the value of its last one.
    return value;
}

// The value a processor reads off one queue at a chunk offset: linear between its points.
double queue_value(const std::vector<ParamPoint>& queue, std::int32_t offset) {
    // Needs a first point at offset 0. A queue with a single point skips the loop and gives that
    // point's value at every offset, as do offsets past the last point.
    for (std::size_t i = 1; i < queue.size(); ++i) {
        if (queue[i].sample_offset >= offset) {
            const auto& a = queue[i - 1];
            const auto& b = queue[i];
            return a.value + (b.value - a.value) * double(offset - a.sample_offset) /
                                 double(b.sample_offset - a.sample_offset);
        }
    }
    return queue.back().value;
}

TEST(AutomationLanes, SplitChunksReproduceEveryLaneAtEverySample) {
    // The standard fixes the output of mt19937 for a given seed, and plain remainders are used in
    // place of library distributions, whose results may differ between implementations.
    std::mt19937 random(54);
    for (int round = 0; round < 20; ++round) {
        const std::uint64_t frames = 64 + random() % 960;
        std::vector<AutomationLane> lanes;
        for (std::uint32_t id = 0; id < 6; ++id) {
            // IDs 1, 4, 7 and so on rise strictly and each lane starts with a point at sample 0,
            // which validation requires.
            AutomationLane lane{id * 3 + 1, {{0, (random() % 1001) / 1000.0}}};
            // One sample in eight gets a point on average, about 37 in a 300-frame chunk. That is
            // more than the 32 which fitted in the forty-point test, so splits happen often.
            for (std::uint64_t s = 1; s < frames; ++s)
                if (random() % 8 == 0) lane.points.push_back({s, (random() % 1001) / 1000.0});
            lanes.push_back(lane);
        }
        const AutomationLanes view(lanes);
        ASSERT_TRUE(validate_automation_lanes(view, frames, kParameterLaneLimit));
        for (std::uint64_t start = 0; start < frames;) {
            const std::uint64_t end =
                automation_split_point(view, start, std::min(frames, start + 300));
            // Without progress the loop would never end, so a split point equal to the start has
            // to stop the test here.
            ASSERT_GT(end, start);
            const auto queues = deliver(view, start, end);
            ASSERT_EQ(queues.size(), lanes.size());
            for (std::size_t l = 0; l < lanes.size(); ++l) {
                ASSERT_LE(queues[l].size(), kQueuePointCapacity);
                // Offsets in a queue count from the chunk's start, samples in a lane from the
                // block's start. The tolerance is needed because a queue interpolates between edge
                // values that were already interpolated and rounded once.
                for (std::uint64_t s = start; s < end; ++s)
                    ASSERT_NEAR(queue_value(queues[l], static_cast<std::int32_t>(s - start)),
                                reference_value(lanes[l].points, s), 1e-12)
                        << "lane " << l << " sample " << s;
            }
            start = end;
        }
    }
}

}  // namespace
