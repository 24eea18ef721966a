// The hosted insert over the test double (a gain of 0.5): a restored insert played on another
// thread than the one that made it, bypass and mix, the audio thread's single attempt at the
// lock, and a poisoned lock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <latch>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime_double.hpp"
#include "support/testing/allocation_counter.hpp"
#include "vst3_host/runtime/hosted_insert.hpp"

namespace {

using namespace vst3_host;
using namespace runtime_double;
using recorder::ComponentSwitches;
using Samples = std::vector<float>;

// Plays short blocks through a hosted insert built on the test double and checks the outcome, the
// samples and the double's call log. Instantiation logs calls too, so they are cleared before the
// insert is handed out, and a later process entry then comes from the block under test. One lock
// guards the runtime inside the insert: the nonblocking call answers Busy when another thread
// holds it, and an exception thrown under it makes later operations fail.
HostedInsert insert_with(ComponentSwitches switches = {.process_gain = 0.5f}) {
    auto runtime =
        instantiate_plugin(load_double(switches), double_descriptor(), "Tessaly", 48000, 512);
    EXPECT_TRUE(runtime) << runtime.error().message;
    clear_calls();
    return new_hosted_insert(std::move(*runtime));
}

// Looks for at least one process call since the log was last cleared. Only the start of the line
// is compared, because the arguments follow the bracket.
bool processed() {
    for (const auto& call : plugin_calls())
        if (call.starts_with("process(")) return true;
    return false;
}

// A restored insert is made, and so flushed, on a loading thread, then played on an audio thread
// while the UI saves it: the state saved is the restored one throughout, and the flush's use of
// the host's objects is ordered before the audio thread's (the thread sanitizer checks this).
TEST(HostedInsert, ARestoredInsertFlushedWhereItWasMadePlaysElsewhereAndSavesItsState) {
    const ComponentSwitches switches{.component_state = std::vector<std::uint8_t>{9},
                                     .state_at_process = true,
                                     .process_gain = 0.5f,
                                     .record_process = false};
    // "AQID" is base64 for the bytes 1, 2, 3, while the double starts with the byte 9, which would
    // save as "CQ==". Getting this text back therefore shows that the restored state was used.
    const SavedPluginState restored{kDoubleUid, "AQID", ""};
    auto module = load_double(switches);
    // Filled in on the loader thread and left empty if instantiation fails, which the assertion
    // after the join reports.
    std::optional<HostedInsert> insert;
    std::thread loader([&] {
        auto runtime = instantiate_with_state(module, double_descriptor(), "Tessaly",
                                              StereoLayoutRequest{}, ProcessConfig{}, EventConfig{},
                                              restored);
        if (runtime) insert.emplace(new_hosted_insert(std::move(*runtime)));
    });
    // The join orders the loader's writes before the reads of insert that follow here.
    loader.join();
    ASSERT_TRUE(insert);
    EXPECT_EQ(save_insert_state(*insert), restored);

    // Holds the saves back until the first block has returned, so that block meets no save and the
    // later ones can overlap with them.
    std::latch playing(1);
    int processed_blocks = 0;
    // The thread plays through its own copy of the insert, taken before it starts, while this
    // thread goes on using the original.
    std::thread audio([&, live = *insert] {
        Samples left(512, 0.5f), right(512, 0.5f), none;
        for (int block = 0; block < 200; ++block) {
            auto outcome = process_insert_nonblocking(live, left, right, none, none, {});
            // A plain int is enough, because this thread reads it only after the join.
            if (outcome && *outcome == InsertOutcome::Processed) ++processed_blocks;
            if (block == 0) playing.count_down();
        }
    });
    playing.wait();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(save_insert_state(*insert), restored);
    audio.join();
    // Not 200, because a block that meets a save holding the lock comes back Busy and isn't
    // counted.
    EXPECT_GT(processed_blocks, 0);
}

TEST(HostedInsert, BypassAndMixDecideWhatTheBlockHolds) {
    // Input 0.5 and -1; the double's output is half of it.
    struct Case {
        const char* what;
        bool bypass;
        // At 0 or below the plug-in isn't called at all, and NaN plays fully wet.
        float mix;
        // Length of each dry buffer. Mixing needs a dry copy of the whole two-sample block, so
        // with 0 or 1 samples of scratch the block comes out fully wet.
        std::size_t scratch;
        InsertOutcome outcome;
        // Expected in both channels, because the right one starts as a copy of the left.
        Samples left;
    };
    // At mix 0.5 the first sample is 0.5 * 0.5 + 0.5 * 0.25 = 0.375 and the second is 0.5 * -1 +
    // 0.5 * -0.5 = -0.75.
    const std::vector<Case> cases{
        {"bypass", true, 1.0f, 4, InsertOutcome::Bypassed, {0.5f, -1.0f}},
        {"mix 0", false, 0.0f, 4, InsertOutcome::Bypassed, {0.5f, -1.0f}},
        {"a negative mix", false, -0.5f, 4, InsertOutcome::Bypassed, {0.5f, -1.0f}},
        {"fully wet", false, 1.0f, 4, InsertOutcome::Processed, {0.25f, -0.5f}},
        {"mix 0.5", false, 0.5f, 2, InsertOutcome::Processed, {0.375f, -0.75f}},
        {"mix 0.5 without scratch", false, 0.5f, 0, InsertOutcome::Processed, {0.25f, -0.5f}},
        {"mix 0.5 with short scratch", false, 0.5f, 1, InsertOutcome::Processed, {0.25f, -0.5f}},
        {"mix NaN", false, NAN, 4, InsertOutcome::Processed, {0.25f, -0.5f}},
    };
    for (const auto& c : cases) {
        auto insert = insert_with();
        insert.set_bypass(c.bypass);
        insert.set_mix(c.mix);
        Samples left{0.5f, -1.0f}, right = left, dry_left(c.scratch), dry_right(c.scratch);
        const auto outcome =
            process_insert_nonblocking(insert, left, right, dry_left, dry_right, {});
        ASSERT_TRUE(outcome) << c.what << ": " << outcome.error().message;
        EXPECT_EQ(*outcome, c.outcome) << c.what;
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_EQ(right, c.left) << c.what;
        // Bypassed must mean that the plug-in was not called, not merely that its output was
        // thrown away.
        EXPECT_EQ(processed(), c.outcome == InsertOutcome::Processed) << c.what;
    }
}

TEST(HostedInsert, TheNonBlockingMixEqualsTheBlockingOneBitForBit) {
    Samples input(300);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = std::sin(0.1f * static_cast<float>(i));
    // Each run gets a fresh insert and a fresh copy of the input, so the first run can't influence
    // the second.
    auto run = [&](bool blocking) {
        auto insert = insert_with();
        insert.set_mix(0.5f);
        Samples left = input, right = input;
        if (blocking) {
            EXPECT_TRUE(process_insert_blocking(insert, left, right, {}));
        } else {
            // Longer than the 300-sample block, so the mix isn't dropped for lack of scratch.
            Samples dry_left(512), dry_right(512);
            EXPECT_EQ(process_insert_nonblocking(insert, left, right, dry_left, dry_right, {}),
                      InsertOutcome::Processed);
        }
        return left;
    };
    const Samples blocking = run(true), live = run(false);
    // Comparing bytes also catches differences that == hides, such as 0.0 against -0.0.
    EXPECT_EQ(std::memcmp(blocking.data(), live.data(), blocking.size() * sizeof(float)), 0);
    // Without this, two paths that both left the input untouched would pass.
    EXPECT_NE(blocking, input);
}

TEST(HostedInsert, OnlyTheShorterSideIsProcessed) {
    auto insert = insert_with();
    Samples left(8, 1.0f), right(5, 1.0f), none;
    ASSERT_TRUE(process_insert_nonblocking(insert, left, right, none, none, {}));
    // Five frames are processed, the length of the right side, and the last three samples on the
    // left keep their input.
    EXPECT_EQ(left, (Samples{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(right, Samples(5, 0.5f));
}

TEST(HostedInsert, WhileTheUiHoldsTheLockTheAudioCallIsBusyAndLeavesTheBlockDry) {
    auto insert = insert_with({.process_gain = 0.5f, .record_process = false});
    // The first latch says that the lock is taken, and the second keeps it taken until the audio
    // call has returned.
    std::latch held(1), done(1);
    std::thread ui([&] {
        auto locked = lock_runtime(insert);
        ASSERT_TRUE(locked);
        held.count_down();
        done.wait();
    });
    held.wait();
    Samples left(512, 0.5f), right(512, 0.5f), dry_left(512), dry_right(512);
    std::expected<InsertOutcome, HostError> outcome;
    {
        // The buffers are allocated before the scope opens, so the count covers the process call
        // alone.
        support::testing::AllocationScope scope;
        outcome = process_insert_nonblocking(insert, left, right, dry_left, dry_right, {});
        EXPECT_EQ(scope.allocations(), 0u);
    }
    done.count_down();
    // Once the thread has ended its guard is gone, so the next call is sure to find the lock free.
    ui.join();
    EXPECT_EQ(outcome, InsertOutcome::Busy);
    EXPECT_EQ(left, Samples(512, 0.5f));

    // Free again, the same call processes without allocating.
    support::testing::AllocationScope scope;
    outcome = process_insert_nonblocking(insert, left, right, dry_left, dry_right, {});
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(outcome, InsertOutcome::Processed);
    EXPECT_EQ(left, Samples(512, 0.25f));
}

TEST(HostedInsert, APoisonedLockFailsEveryOperation) {
    auto insert = insert_with();
    // These two calls succeed first, so the failures further down come from the poisoned lock and
    // not from the setup.
    ASSERT_TRUE(save_insert_state(insert));
    EXPECT_EQ(insert_latency_samples(insert), 0u);
    try {
        auto locked = lock_runtime(insert);
        // The guard is released while the exception unwinds, and that marks the lock as poisoned.
        throw std::runtime_error("failed while holding the runtime");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(prepare_insert(insert, 48000, 512).error().message,
              "state encoding error: plugin mutex poisoned");
    EXPECT_EQ(save_insert_state(insert).error().message,
              "state encoding error: plugin mutex poisoned");
    // Latency and both process calls report an unavailable processor, where preparing and saving
    // name the mutex.
    EXPECT_EQ(insert_latency_samples(insert).error(), HostError::processor_unavailable());
    Samples left(4, 0.5f), right(4, 0.5f), none;
    EXPECT_EQ(process_insert_nonblocking(insert, left, right, none, none, {}).error(),
              HostError::processor_unavailable());
    EXPECT_EQ(process_insert_blocking(insert, left, right, {}).error(),
              HostError::processor_unavailable());
    // The failed calls leave the block dry.
    EXPECT_EQ(left, Samples(4, 0.5f));
}

}  // namespace
