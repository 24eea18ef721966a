// process on the audio thread: no allocation or free in steady playing with Volume points and
// note events, and no race against the host's control thread changing the instance meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host_fakes.hpp"
#include "support/testing/allocation_counter.hpp"
#include "vst_fixture.hpp"

namespace player_kit::vst {
namespace {

using namespace vst3_abi;
using testing_support::Block;
using testing_support::FakeChanges;
using testing_support::FakeEvents;
using testing_support::FakeQueue;
using testing_support::FakeStream;
using Running = testing_support::RunningFixture;

TEST(PluginRealtime, TenThousandBlocksAllocateAndFreeNothing) {
    Running f;
    Block block(64);
    FakeEvents events(8192);
    FakeQueue volume(0, {{0, 0.6}, {16, 0.8}, {40, 0.7}});
    FakeChanges changes;
    changes.queues = {&volume};
    block.data.input_parameter_changes = &changes;
    block.data.output_events = &events;
    auto run = [&](int from, int count) {
        for (int b = from; b < from + count; ++b) {
            events.events.clear();
            block.play(b * 64 / 24000.0, 120.0);
            ASSERT_EQ(f.processor()->process(&block.data), kResultOk);
        }
    };
    run(0, 100);  // leases the first performance and instrument set
    std::size_t sent = 0;
    support::testing::AllocationScope scope;
    for (int b = 100; b < 10'100; ++b) {
        events.events.clear();
        block.play(b * 64 / 24000.0, 120.0);
        ASSERT_EQ(f.processor()->process(&block.data), kResultOk);
        sent += events.events.size();
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_GT(sent, 0u);  // the blocks did carry notes
}

// The audio thread plays while the control thread sets the Volume, toggles processing and
// activation, has a setup refused and saves the state.
TEST(PluginRealtime, ProcessAgainstTheControlThreadIsRaceFree) {
    Running f;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        Block block(128);
        FakeEvents events(8192);
        FakeQueue volume(0, {{32, 0.5}});
        FakeChanges changes;
        changes.queues = {&volume};
        block.data.input_parameter_changes = &changes;
        block.data.output_events = &events;
        for (int b = 0; !stop.load() || b < 200; ++b) {
            events.events.clear();
            block.play(b * 128 / 24000.0, 120.0);
            const tresult result = f.processor()->process(&block.data);
            EXPECT_TRUE(result == kResultOk || result == kResultFalse) << result;
            ++blocks;
        }
    });
    for (int i = 0; i < 200; ++i) {
        f.controller()->setParamNormalized(0, (i % 10) / 10.0);
        f.processor()->setProcessing(i % 2 == 0 ? 0 : 1);
        if (i % 20 == 0) {
            f.component()->setActive(0);
            ProcessSetup setup{kRealtime, kSample32, 512, 8000.0};  // refused: the rate
            EXPECT_EQ(f.processor()->setupProcessing(&setup), kResultFalse);
            f.component()->setActive(1);
            f.processor()->setProcessing(1);
        }
        if (i % 50 == 0) {
            FakeStream stream;
            EXPECT_EQ(f.component()->getState(&stream), kResultOk);
        }
    }
    stop = true;
    audio.join();
    EXPECT_GE(blocks.load(), 200);
}

}  // namespace
}  // namespace player_kit::vst
