// What a processor reports about its own parameters is kept per queue in position order,
// bounded by the reserved capacities, and comes out of a host block sorted by block position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "vst3_host/com/output_parameter_changes.hpp"

namespace {

using namespace vst3_host;
using vst3_abi::IParamValueQueue;
using vst3_abi::kInvalidArgument;
using vst3_abi::kOutOfMemory;
using vst3_abi::kResultOk;

ComPtr<OutputParameterChanges> make(std::size_t queues, std::size_t points) {
    auto changes = reserve_output_parameter_changes(queues, points);
    EXPECT_TRUE(changes);
    return std::move(*changes);
}

// addParameterData takes the id by address; the by-value parameter gives the tests something to
// point at, and its address is only needed during the call. The result is null when the request is
// refused.
IParamValueQueue* queue_for(OutputParameterChanges& changes, vst3_abi::ParamID id,
                            std::int32_t* index = nullptr) {
    return changes.addParameterData(&id, index);
}

// Starts offset and value at -1, which addPoint never accepts for either, so a getPoint that
// reported success without writing would show up in the compared list.
std::vector<std::pair<std::int32_t, double>> points_of(IParamValueQueue& queue) {
    std::vector<std::pair<std::int32_t, double>> out;
    for (std::int32_t i = 0; i < queue.getPointCount(); ++i) {
        std::int32_t offset = -1;
        double value = -1;
        EXPECT_EQ(queue.getPoint(i, &offset, &value), kResultOk);
        out.emplace_back(offset, value);
    }
    return out;
}

TEST(OutputParameterChanges, PointsOfOneQueueStayInPositionOrder) {
    auto changes = make(4, 16);
    // The chunk starts at block position 1000 and is 64 frames long. Offsets given to addPoint
    // count from the chunk's start, so 1000 does not appear in the points read back below.
    ASSERT_TRUE(begin_output_parameter_chunk(*changes, 1000, 64));
    IParamValueQueue* queue = queue_for(*changes, 7);
    ASSERT_NE(queue, nullptr);
    std::int32_t index = -1;
    // The index returned is the point's place in the sorted queue at that moment. 40 enters at 0,
    // 10 goes before it at 0, and the second 40 overwrites the value now at 1. 20 lands between
    // them at 1, and the second 10 overwrites index 0. Five calls leave three points.
    EXPECT_EQ(queue->addPoint(40, 0.1, &index), kResultOk);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(queue->addPoint(10, 0.2, &index), kResultOk);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(queue->addPoint(40, 0.3, &index), kResultOk);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(queue->addPoint(20, 0.4, &index), kResultOk);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(queue->addPoint(10, 0.5, &index), kResultOk);
    EXPECT_EQ(index, 0);
    using Points = std::vector<std::pair<std::int32_t, double>>;
    EXPECT_EQ(points_of(*queue), (Points{{10, 0.5}, {20, 0.4}, {40, 0.3}}));
    EXPECT_EQ(queue->getParameterId(), 7u);
}

TEST(OutputParameterChanges, RefusalsAreCountedByCause) {
    auto changes = make(1, 2);
    vst3_abi::ParamID id = 3;
    EXPECT_EQ(changes->addParameterData(&id, nullptr), nullptr);  // no process call yet
    // A chunk of 32 frames accepts offsets 0 to 31.
    ASSERT_TRUE(begin_output_parameter_chunk(*changes, 0, 32));
    EXPECT_EQ(changes->addParameterData(nullptr, nullptr), nullptr);
    std::int32_t index = -1;
    IParamValueQueue* queue = queue_for(*changes, 3, &index);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(queue_for(*changes, 3, &index), queue);  // the same id finds its queue again
    EXPECT_EQ(queue_for(*changes, 4), nullptr);        // only one queue reserved

    struct Case {
        std::int32_t offset;
        double value;
    };
    // Offset 32 is one past the last frame and -1 is before the first. Values must lie in 0 to 1
    // with both ends included, and NaN is refused too. Each of the five refusals is counted as an
    // invalid argument.
    for (const Case c : {Case{32, 0.5}, Case{-1, 0.5}, Case{0, -0.1}, Case{0, 1.01},
                         Case{0, std::nan("")}}) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(queue->addPoint(c.offset, c.value, nullptr), kInvalidArgument);
    }
    // The two accepted points sit on the limits of both ranges and use up the two reserved places,
    // so the valid point at 5 has nowhere to go.
    EXPECT_EQ(queue->addPoint(0, 0.0, nullptr), kResultOk);
    EXPECT_EQ(queue->addPoint(31, 1.0, nullptr), kResultOk);
    EXPECT_EQ(queue->addPoint(5, 0.5, nullptr), kOutOfMemory);
    EXPECT_EQ(queue->addPoint(31, 0.25, nullptr), kResultOk);  // replacing needs no room

    std::int32_t offset = 0;
    double value = 0;
    // Two points exist, so index 2 is one past the end. Refused reads like these two do not enter
    // the counters checked below.
    EXPECT_EQ(queue->getPoint(2, &offset, &value), kInvalidArgument);
    EXPECT_EQ(queue->getPoint(0, nullptr, &value), kInvalidArgument);

    ASSERT_TRUE(end_output_parameter_block(*changes));
    EXPECT_EQ(queue->addPoint(1, 0.5, nullptr), kInvalidArgument);  // outside a process call
    // The 8 are the request before the first chunk, the null id, the five bad points and the point
    // after the block's end. The two ones are the second queue and the third point, which found no
    // reserved room.
    EXPECT_EQ(output_parameter_counters(*changes), (OutputParameterCounters{8, 1, 1}));

    reset_output_parameters(*changes);
    EXPECT_EQ(output_parameter_counters(*changes), OutputParameterCounters{});
    EXPECT_TRUE(captured_output_points(*changes).empty());
}

TEST(OutputParameterChanges, ABlockComesOutOrderedByPositionThenArrival) {
    auto changes = make(2, 16);
    ASSERT_TRUE(begin_output_parameter_chunk(*changes, 0, 64));
    // Parameter 1 reports at 50 before parameter 2 reports at 10, so the order of arrival differs
    // from the order of position and the block has to be sorted.
    queue_for(*changes, 1)->addPoint(50, 0.1, nullptr);
    queue_for(*changes, 2)->addPoint(10, 0.2, nullptr);
    queue_for(*changes, 2)->addPoint(50, 0.3, nullptr);
    ASSERT_TRUE(begin_output_parameter_chunk(*changes, 64, 64));
    EXPECT_EQ(changes->getParameterCount(), 0);  // each call starts without queues
    // Both points share position 64, and parameter 2 reports first. It must stay ahead of
    // parameter 1, which a tie broken by id would get wrong.
    queue_for(*changes, 2)->addPoint(0, 0.4, nullptr);
    queue_for(*changes, 1)->addPoint(0, 0.5, nullptr);
    ASSERT_TRUE(end_output_parameter_block(*changes));

    struct Expected {
        std::uint64_t position;
        std::uint32_t id;
        double value;
    };
    // Positions count from the start of the block: offset 0 in the chunk that begins at 64 becomes
    // 64.
    const Expected expected[] = {{10, 2, 0.2}, {50, 1, 0.1}, {50, 2, 0.3}, {64, 2, 0.4},
                                 {64, 1, 0.5}};
    const auto points = captured_output_points(*changes);
    // Stops the test on a size mismatch, because the loop indexes `expected` by the size of
    // `points`.
    ASSERT_EQ(points.size(), std::size(expected));
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].position, expected[i].position);
        EXPECT_EQ(points[i].parameter_id, expected[i].id);
        EXPECT_EQ(points[i].value, expected[i].value);
    }
}

TEST(OutputParameterChanges, QueuesOutliveTheChangesObjectWhileReferenced) {
    auto changes = make(1, 4);
    ASSERT_TRUE(begin_output_parameter_chunk(*changes, 0, 8));
    IParamValueQueue* queue = queue_for(*changes, 9);
    // The caller's own reference is what keeps the raw pointer valid once the changes object is
    // dropped on the next line.
    queue->addRef();
    changes = {};
    // The queue was given no points before its owner went away. It still answers afterwards and
    // takes a new point, so it must not reach back into the destroyed object.
    EXPECT_EQ(queue->getPointCount(), 0);
    EXPECT_EQ(queue->addPoint(1, 0.5, nullptr), kResultOk);
    // Balances the addRef above; the pointer must not be used after this.
    queue->release();
}

}  // namespace
