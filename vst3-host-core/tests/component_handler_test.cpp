// The component handler keeps a plug-in editor's edits (clamped, bounded, NaN refused) and
// counts its restart requests by kind, from any thread.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "vst3_host/com/component_handler.hpp"

namespace {

using namespace vst3_host;
using vst3_abi::kInvalidArgument;
using vst3_abi::kResultOk;

// The buffer has 8 places more than the queue's limit, so one call empties the queue and a queue
// that grew past its limit would show. The list is then cut to the number really taken.
std::vector<ParameterEdit> take_all(HostComponentHandler& handler) {
    std::vector<ParameterEdit> out(kMaxPendingEdits + 8);
    out.resize(handler.take_pending_edits(out));
    return out;
}

TEST(ComponentHandler, EditsAreClampedAndNonFiniteValuesRefused) {
    auto handler = new_component_handler();
    // Edits go in through the interface a plug-in sees, while the results are read through the
    // host's own type.
    vst3_abi::IComponentHandler* plugin_side = handler.get();
    EXPECT_EQ(plugin_side->beginEdit(7), kResultOk);
    EXPECT_EQ(plugin_side->performEdit(7, 1.7), kResultOk);
    EXPECT_EQ(plugin_side->performEdit(8, -0.25), kResultOk);
    EXPECT_EQ(plugin_side->performEdit(9, 0.5), kResultOk);
    EXPECT_EQ(plugin_side->endEdit(7), kResultOk);
    EXPECT_EQ(plugin_side->performEdit(7, std::nan("")), kInvalidArgument);
    // Infinity is refused and not clamped to 1.0, unlike the finite 1.7 above.
    EXPECT_EQ(plugin_side->performEdit(7, std::numeric_limits<double>::infinity()),
              kInvalidArgument);

    // Only the three accepted edits count; beginEdit, endEdit and the refused values leave the
    // number alone.
    EXPECT_EQ(handler->value_change_count(), 3u);
    const std::vector<ParameterEdit> expected = {{1.0, 7, 0}, {0.0, 8, 0}, {0.5, 9, 0}};
    EXPECT_EQ(take_all(*handler), expected);
    EXPECT_EQ(handler->pending_edit_count(), 0u);
}

TEST(ComponentHandler, The4097thPendingEditIsDroppedButCounted) {
    auto handler = new_component_handler();
    // One edit more than fits is sent, and it too gets kResultOk, so the plug-in can't tell that
    // it was dropped.
    for (std::uint32_t i = 0; i < kMaxPendingEdits + 1; ++i)
        ASSERT_EQ(handler->performEdit(i, 0.25), kResultOk);
    EXPECT_EQ(handler->value_change_count(), kMaxPendingEdits + 1);
    const auto edits = take_all(*handler);
    ASSERT_EQ(edits.size(), kMaxPendingEdits);
    // The newest edit is the one lost: ids 0 to 4095 stay and 4096 is missing. The change count
    // still includes it, so the count can exceed the edits taken.
    EXPECT_EQ(edits.back().parameter_id, kMaxPendingEdits - 1);
}

TEST(ComponentHandler, TakingEditsLeavesTheRestQueuedInOrder) {
    auto handler = new_component_handler();
    for (std::uint32_t i = 0; i < 5; ++i) handler->performEdit(i, 0.1);
    // Room for two of the five edits: 0 and 1 are taken, and the next call starts with 2.
    std::array<ParameterEdit, 2> room{};
    ASSERT_EQ(handler->take_pending_edits(room), 2u);
    EXPECT_EQ(room[0].parameter_id, 0u);
    EXPECT_EQ(room[1].parameter_id, 1u);
    const auto rest = take_all(*handler);
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest.front().parameter_id, 2u);
}

TEST(ComponentHandler, RestartRequestsRaiseTheirCountsAndAccumulateFlags) {
    struct Case {
        std::int32_t flags;
        std::uint32_t value_changes, io_changes, preparations;
    };
    using namespace vst3_abi;
    // A reload counts as both an I/O change and a need for new preparation. Each count rises at
    // most once per request, so reload and I/O change together give 1 and not 2. Changed titles
    // raise no count, but their flag is kept.
    const Case cases[] = {
        {kIoChanged | kLatencyChanged, 0, 1, 1},
        {kParamValuesChanged, 1, 0, 0},
        {kReloadComponent, 0, 1, 1},
        {kMidiCCAssignmentChanged, 0, 0, 1},
        {kParamTitlesChanged, 0, 0, 0},
        {kReloadComponent | kIoChanged | kParamValuesChanged, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        auto handler = new_component_handler();
        EXPECT_EQ(handler->restartComponent(c.flags), kResultOk);
        EXPECT_EQ(handler->value_change_count(), c.value_changes);
        EXPECT_EQ(handler->io_change_count(), c.io_changes);
        EXPECT_EQ(handler->preparation_count(), c.preparations);
        EXPECT_EQ(handler->restart_flags(), static_cast<std::uint32_t>(c.flags));
    }

    auto handler = new_component_handler();
    handler->restartComponent(kIoChanged);
    handler->restartComponent(kLatencyChanged);
    EXPECT_EQ(handler->restart_flags(), static_cast<std::uint32_t>(kIoChanged | kLatencyChanged));
    // Flags from separate requests are combined, and clearing removes just the given bits, so the
    // latency request stays for whoever handles it.
    handler->clear_restart_flags(kIoChanged);
    EXPECT_EQ(handler->restart_flags(), static_cast<std::uint32_t>(kLatencyChanged));
}

TEST(ComponentHandler, AcceptsEditsAndRestartsFromManyThreads) {
    auto handler = new_component_handler();
    constexpr int kThreads = 4;
    // Four threads with 500 edits each make 2000, below the limit of 4096. No edit can be dropped
    // even if the main thread takes none, and the loop below depends on that to end.
    constexpr std::uint32_t kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < kEach; ++i) {
                handler->performEdit(static_cast<std::uint32_t>(t), 0.5);
                handler->restartComponent(vst3_abi::kIoChanged);
            }
        });
    std::vector<ParameterEdit> drained;
    std::array<ParameterEdit, 16> room{};
    // Takes edits in groups of up to 16 while the threads still add more, so taking and adding
    // really overlap.
    while (drained.size() < kThreads * kEach) {
        const std::size_t n = handler->take_pending_edits(room);
        drained.insert(drained.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(n));
        if (n == 0) std::this_thread::yield();
    }
    // The counts are read only after joining, because a thread may still have its last
    // restartComponent to make when its last edit has already been taken.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(drained.size(), kThreads * kEach);
    EXPECT_EQ(handler->value_change_count(), kThreads * kEach);
    EXPECT_EQ(handler->io_change_count(), kThreads * kEach);
}

TEST(ComponentHandler, AnswersItsOwnInterface) {
    auto handler = new_component_handler();
    void* obj = nullptr;
    ASSERT_EQ(handler->queryInterface(vst3_abi::IComponentHandler::iid, &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<vst3_abi::IComponentHandler*>(handler.get()));
    // queryInterface adds a reference for the caller, so the count is 2, and the release below
    // gives it back. Without that release the handler would never be freed.
    EXPECT_EQ(handler->reference_count(), 2);
    handler->release();
}

}  // namespace
