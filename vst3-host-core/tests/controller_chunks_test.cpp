// Mapped controller changes cut into chunks and written as steps into parameter queues. The
// expected chunks and points are worked out by hand from the step rule: a change either starts
// its chunk or is preceded by a point holding the previous value up to the sample before it.
#include <gtest/gtest.h>

#include <vector>

#include "vst3_host/runtime/midi_mapping.hpp"

namespace {

using namespace vst3_host;

using Points = std::vector<ParamPoint>;

// The value of a run's change `i`: distinct for every change.
double value_of(std::size_t i) { return 0.01 * static_cast<double>(i + 1); }

// Changes of one parameter in order.
std::vector<MappedChange> run_of(std::uint32_t id, std::vector<std::uint64_t> offsets) {
    std::vector<MappedChange> changes;
    for (std::size_t i = 0; i < offsets.size(); ++i)
        changes.push_back({offsets[i], value_of(i), i, id});
    return changes;
}

// The chunk starts the split rule gives for a block of `frames`.
std::vector<std::uint64_t> chunk_starts(const std::vector<MappedChange>& changes,
                                        std::uint64_t frames) {
    std::vector<std::uint64_t> starts;
    for (std::uint64_t start = 0; start < frames;
         start = controller_split_point(changes, start, frames)) {
        starts.push_back(start);
        if (starts.size() > frames) break;  // a split that does not advance
    }
    return starts;
}

// What the processor reads from the queue of `id` after delivering [start, end).
Points delivered(const std::vector<MappedChange>& changes, std::uint64_t start, std::uint64_t end,
                 std::uint32_t id = 7) {
    auto params = reserve_input_parameter_changes(4);
    const auto written = deliver_controller_changes(changes, *params, start, end);
    EXPECT_TRUE(written.has_value());
    Points points;
    for (std::int32_t q = 0; q < params->getParameterCount(); ++q) {
        auto* queue = params->getParameterData(q);
        if (queue->getParameterId() != id) continue;
        for (std::int32_t p = 0; p < queue->getPointCount(); ++p) {
            ParamPoint point;
            queue->getPoint(p, &point.sample_offset, &point.value);
            points.push_back(point);
        }
    }
    return points;
}

TEST(ControllerChunks, SplitsWhereEveryParameterFirstChangesAndBeforeAQueueOverflows) {
    std::vector<std::uint64_t> forty;
    for (std::uint64_t i = 0; i < 40; ++i) forty.push_back(i);
    auto two = run_of(3, {7, 9});
    for (auto change : run_of(9, {30})) two.push_back(change);

    struct Case {
        const char* what;
        std::vector<MappedChange> changes;
        std::vector<std::uint64_t> starts;
    };
    const std::vector<Case> cases{
        {"changes at 10 and 20", run_of(7, {10, 20}), {0, 10}},
        {"40 changes one sample apart", run_of(7, forty), {0, 32}},
        {"two parameters first changing at 7 and 30", two, {0, 7, 30}},
        {"a change at the first sample", run_of(7, {0, 5, 9}), {0}},
        {"no changes", {}, {0}},
    };
    for (const auto& c : cases) EXPECT_EQ(chunk_starts(c.changes, 64), c.starts) << c.what;
}

TEST(ControllerChunks, ManySpacedChangesSplitBeforeTheirHoldPointsOverflowAQueue) {
    // Every change but the first needs a hold point: 1 + 2·15 = 31 points, the 17th would make 33.
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t i = 0; i < 20; ++i) offsets.push_back(3 * i);
    const auto changes = run_of(7, offsets);
    EXPECT_EQ(controller_split_point(changes, 0, 64), 48u);
    EXPECT_EQ(delivered(changes, 0, 48).size(), 31u);
    // The next chunk starts with its change at point 0 and no hold point.
    const Points next = delivered(changes, 48, 64);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.front(), (ParamPoint{0, value_of(16)}));
}

TEST(ControllerChunks, WritesStepsWithHoldPointsOnlyWhereChangesAreApart) {
    const double a = value_of(0), b = value_of(1), c = value_of(2);
    struct Case {
        const char* what;
        std::vector<std::uint64_t> offsets;
        std::uint64_t start, end;
        Points points;
    };
    const std::vector<Case> cases{
        {"10 and 20 from 10", {10, 20}, 10, 64, {{0, a}, {9, a}, {10, b}}},
        {"adjacent 10 and 11", {10, 11}, 10, 64, {{0, a}, {1, b}}},
        {"0, 5 and 9", {0, 5, 9}, 0, 64, {{0, a}, {4, a}, {5, b}, {8, b}, {9, c}}},
        {"a chunk after the first change", {0, 5, 9}, 5, 64, {{0, b}, {3, b}, {4, c}}},
        {"a chunk with no change", {10, 20}, 0, 10, {}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(delivered(run_of(7, k.offsets), k.start, k.end), k.points) << k.what;
}

TEST(ControllerChunks, AnExhaustedQueuePoolIsQueueUnavailable) {
    std::vector<MappedChange> changes;
    for (std::uint32_t id = 0; id < 3; ++id) changes.push_back({0, 0.5, id, id});
    auto params = reserve_input_parameter_changes(2);
    const auto written = deliver_controller_changes(changes, *params, 0, 64);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "the prepared VST3 parameter queue is unavailable");

    auto roomy = reserve_input_parameter_changes(3);
    EXPECT_EQ(deliver_controller_changes(changes, *roomy, 0, 64), 3u);
}

TEST(ControllerChunks, FindsAChangeAtTheBlocksFirstSampleOnlyForItsParameter) {
    auto changes = run_of(4, {0, 8});
    for (auto change : run_of(6, {3})) changes.push_back(change);
    EXPECT_TRUE(controller_change_at_start(changes, 4));
    EXPECT_FALSE(controller_change_at_start(changes, 6));
    EXPECT_FALSE(controller_change_at_start(changes, 5));
    EXPECT_FALSE(controller_change_at_start({}, 4));
}

}  // namespace
