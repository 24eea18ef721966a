// The host's input parameter changes, called through their table slots as a plug-in calls them,
// and filled through the host-side operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raw_slots.hpp"
#include "support/internal_error.hpp"
#include "vst3_host/com/input_parameter_changes.hpp"

namespace {

using namespace vst3_host;
using namespace vst3_abi;

// Slots of IParameterChanges and IParamValueQueue.
constexpr std::size_t kGetParameterCount = 3, kGetParameterData = 4, kAddParameterData = 5;
// Both interfaces put their own slots after the three of the base interface, so the same number
// means a different call on each. The object pointer has to match the set of constants used with
// it.
constexpr std::size_t kGetParameterId = 3, kGetPointCount = 4, kGetPoint = 5, kAddPoint = 6;

// The id goes by address, cast so that the call is made with a pointer to const. The index is an
// optional output, and null means that the caller doesn't want it.
void* add_parameter(void* changes, ParamID id, std::int32_t* index = nullptr) {
    return call_slot<IParamValueQueue*>(changes, kAddParameterData,
                                        static_cast<const ParamID*>(&id), index);
}

// Reads the points through the plug-in's own calls and returns copies, so later edits to the queue
// don't alter a result already taken.
std::vector<ParamPoint> points_of(void* queue) {
    std::vector<ParamPoint> points;
    const auto count = call_slot<std::int32_t>(queue, kGetPointCount);
    for (std::int32_t i = 0; i < count; ++i) {
        ParamPoint p;
        EXPECT_EQ(call_slot<tresult>(queue, kGetPoint, i, &p.sample_offset, &p.value), kResultOk);
        points.push_back(p);
    }
    return points;
}

TEST(InputParameterChanges, APluginAddsQueuesUntilThePoolIsUsedUp) {
    auto changes = reserve_input_parameter_changes(256);
    void* obj = static_cast<IParameterChanges*>(changes.get());
    // With no queue in use, process is given null instead of an empty object.
    EXPECT_EQ(input_parameter_changes_for_process(*changes), nullptr);
    // A null id is refused and uses up no queue, as the next parameter still gets index 0.
    EXPECT_EQ(call_slot<IParamValueQueue*>(obj, kAddParameterData,
                                           static_cast<const ParamID*>(nullptr),
                                           static_cast<std::int32_t*>(nullptr)),
              nullptr);

    std::int32_t index = -1;
    void* first = add_parameter(obj, 70, &index);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(call_slot<ParamID>(first, kGetParameterId), 70u);
    void* second = add_parameter(obj, 71, &index);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(add_parameter(obj, 70, &index), first);  // the same parameter finds its queue
    EXPECT_EQ(index, 0);
    // Adds ids 1002 to 1255, which is 254 queues. With 70 and 71 they use up the pool of 256.
    for (ParamID id = 2; id < 256; ++id) ASSERT_NE(add_parameter(obj, 1000 + id), nullptr);
    EXPECT_EQ(call_slot<std::int32_t>(obj, kGetParameterCount), 256);
    EXPECT_EQ(add_parameter(obj, 5000), nullptr);  // the 257th parameter

    // The second queue is still at the same address after the pool has filled, so pointers handed
    // out earlier stay good.
    EXPECT_EQ(call_slot<IParamValueQueue*>(obj, kGetParameterData, std::int32_t{1}), second);
    EXPECT_EQ(call_slot<IParamValueQueue*>(obj, kGetParameterData, std::int32_t{256}), nullptr);
    EXPECT_EQ(call_slot<IParamValueQueue*>(obj, kGetParameterData, std::int32_t{-1}), nullptr);
    // Queues are borrowed: handing them out adds no reference.
    EXPECT_EQ(static_cast<InputParamQueue*>(static_cast<IParamValueQueue*>(first))
                  ->reference_count(),
              1);
    EXPECT_EQ(input_parameter_changes_for_process(*changes), changes.get());
}

TEST(InputParameterChanges, AQueueHoldsThirtyTwoPointsAndAnswersBadArguments) {
    auto changes = reserve_input_parameter_changes(4);
    void* queue = add_parameter(static_cast<IParameterChanges*>(changes.get()), 9);
    std::int32_t index = -1;
    // This first point takes one of the 32 places, so the loop below adds 31 more.
    EXPECT_EQ(call_slot<tresult>(queue, kAddPoint, std::int32_t{-5}, 0.25, &index), kResultOk);
    EXPECT_EQ(index, 0);
    for (std::int32_t i = 1; i < 32; ++i)
        ASSERT_EQ(call_slot<tresult>(queue, kAddPoint, i, 0.5, static_cast<std::int32_t*>(nullptr)),
                  kResultOk);
    // A plug-in's 33rd point is refused and the stored ones are kept. The host's own edits in the
    // next test replace the last point instead.
    EXPECT_EQ(call_slot<tresult>(queue, kAddPoint, std::int32_t{40}, 0.5, &index), kOutOfMemory);
    EXPECT_EQ(call_slot<std::int32_t>(queue, kGetPointCount), 32);
    EXPECT_EQ(points_of(queue).front(), (ParamPoint{0, 0.25}));  // offset -5 is stored as 0

    std::int32_t offset = 0;
    double value = 0;
    // Valid indexes are 0 to 31, so the count itself is refused.
    EXPECT_EQ(call_slot<tresult>(queue, kGetPoint, std::int32_t{32}, &offset, &value),
              kInvalidArgument);
    EXPECT_EQ(call_slot<tresult>(queue, kGetPoint, std::int32_t{-1}, &offset, &value),
              kInvalidArgument);
    // Each output pointer is checked, even when the index is valid.
    EXPECT_EQ(call_slot<tresult>(queue, kGetPoint, std::int32_t{0},
                                 static_cast<std::int32_t*>(nullptr), &value),
              kInvalidArgument);
    EXPECT_EQ(call_slot<tresult>(queue, kGetPoint, std::int32_t{0}, &offset,
                                 static_cast<double*>(nullptr)),
              kInvalidArgument);
}

TEST(InputParameterChanges, EditorEditsMergeIntoTheirParametersQueue) {
    auto changes = reserve_input_parameter_changes(3);
    void* obj = static_cast<IParameterChanges*>(changes.get());
    add_input_parameter_point(*changes, 5, 0.2, 0, 128);
    add_input_parameter_point(*changes, 5, 0.7, 0, 128);  // same offset: the later value wins
    void* queue = call_slot<IParamValueQueue*>(obj, kGetParameterData, std::int32_t{0});
    EXPECT_EQ(points_of(queue), (std::vector<ParamPoint>{{0, 0.7}}));

    // Offsets 1 to 31 join the point at 0 and fill the queue. Each of 32 to 39 then overwrites the
    // last point, so the final value of a long gesture isn't lost.
    for (std::int32_t i = 1; i < 40; ++i) add_input_parameter_point(*changes, 5, 0.5, i, 128);
    const auto full = points_of(queue);
    ASSERT_EQ(full.size(), 32u);
    EXPECT_EQ(full.back(), (ParamPoint{39, 0.5}));  // a full queue's last point moves on
    EXPECT_EQ(full[30], (ParamPoint{30, 0.5}));

    // The last argument limits how many queues may be in use. Parameters 5 and 6 reach the limit
    // of 2, so 7 is dropped.
    add_input_parameter_point(*changes, 6, 0.1, 0, 2);
    add_input_parameter_point(*changes, 7, 0.1, 0, 2);  // beyond the caller's queue limit
    EXPECT_EQ(call_slot<std::int32_t>(obj, kGetParameterCount), 2);
    // With a limit of 100, parameter 7 gets the third and last queue of the pool. The lower of the
    // limit and the pool size decides.
    add_input_parameter_point(*changes, 7, 0.1, 0, 100);
    add_input_parameter_point(*changes, 8, 0.1, 0, 100);  // beyond the pool
    EXPECT_EQ(call_slot<std::int32_t>(obj, kGetParameterCount), 3);
}

TEST(InputParameterChanges, FillingTakesTheNextQueueAndClearingFreesThemAll) {
    auto changes = reserve_input_parameter_changes(2);
    void* obj = static_cast<IParameterChanges*>(changes.get());
    const std::vector<ParamPoint> points = {{0, 0.0}, {10, 0.5}, {20, 1.0}};
    ASSERT_TRUE(fill_parameter_queue(*changes, 3, points));
    // One point more than a queue holds.
    const std::vector<ParamPoint> too_many(33, ParamPoint{0, 0.5});
    EXPECT_FALSE(fill_parameter_queue(*changes, 4, too_many));
    EXPECT_EQ(call_slot<std::int32_t>(obj, kGetParameterCount), 1);  // not used by the refusal
    // A full 32 points fit, and they go into the queue that the refused call left free.
    ASSERT_TRUE(fill_parameter_queue(*changes, 4, std::vector<ParamPoint>(32, {0, 0.5})));
    EXPECT_FALSE(fill_parameter_queue(*changes, 5, points));  // the pool is used up

    // Kept across the clear below, to show that the same queue object is emptied and used again.
    void* queue = call_slot<IParamValueQueue*>(obj, kGetParameterData, std::int32_t{0});
    EXPECT_EQ(call_slot<ParamID>(queue, kGetParameterId), 3u);
    EXPECT_EQ(points_of(queue), points);

    clear_input_parameter_changes(*changes);
    EXPECT_EQ(call_slot<std::int32_t>(obj, kGetParameterCount), 0);
    // Clearing empties the queue itself as well as lowering the count, so old points can't turn up
    // under the next parameter.
    EXPECT_EQ(call_slot<std::int32_t>(queue, kGetPointCount), 0);
    EXPECT_EQ(input_parameter_changes_for_process(*changes), nullptr);
    ASSERT_TRUE(fill_parameter_queue(*changes, 8, std::vector<ParamPoint>{{0, 1.0}}));
    // The queue takes on the new id, so a pointer kept across a clear may stand for another
    // parameter.
    EXPECT_EQ(call_slot<ParamID>(queue, kGetParameterId), 8u);  // the first queue again
    EXPECT_EQ(points_of(queue), (std::vector<ParamPoint>{{0, 1.0}}));
}

TEST(InputParameterChanges, AFailedReservationIsABrokenInvariantNotAnAbort) {
    try {
        // No allocation of this size can succeed, so the failure path runs without a special hook.
        reserve_input_parameter_changes(SIZE_MAX);
        FAIL() << "reserved SIZE_MAX queues";
    } catch (const support::InternalError& error) {
        EXPECT_STREQ(error.what(), "internal error: reserve host parameter queues");
    }
}

}  // namespace
