/*
 * Checks the processor that stands between the audio engine and a hosted plug-in, here a FakePort
 * whose FakePlugin the tests script and inspect. Blocks are processed in place: the plug-in's
 * output replaces the input, or the dry input stays where the plug-in is bypassed, busy or
 * failing. Bypass requests and failure reports travel through a shared InsertFlags, while notes
 * come from an event list that the tests fill and clear between blocks. The final tests cover
 * allocation on the processing path and flag changes from another thread.
 */
#include "audio_out/hosting/hosted_insert_processor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "fake_insert.hpp"
#include "support/testing/allocation_counter.hpp"

namespace audio_out {
namespace {

using testing::FakePlugin;
using testing::FakePort;

// The test keeps its own references to the plug-in and the flags, so it can script and read them
// while the processor uses the same objects.
struct Rig {
    std::shared_ptr<FakePlugin> plugin = std::make_shared<FakePlugin>();
    std::shared_ptr<InsertFlags> flags = std::make_shared<InsertFlags>();
    std::unique_ptr<player::hosting::InsertProcessor> processor;
    player::stream::InsertEventList events;

    explicit Rig(bool instrument = false, bool blocking = false) {
        // Set before the processor is built, so the answer to is_instrument is right from the
        // first time it is asked.
        plugin->instrument = instrument;
        processor = new_hosted_insert_processor(std::make_unique<FakePort>(plugin), flags, 48000.0, blocking);
    }
    std::optional<std::string_view> run(std::vector<float>& left, std::vector<float>& right,
                                        const player::PlaybackTransport& transport = {}) {
        return processor->process(events, transport, left, right);
    }
};

TEST(HostedInsertProcessor, RefusesEmptyAndOversizedBlocks) {
    Rig rig;
    // The two lengths just outside the accepted range; 512, used below, is the longest block
    // taken. A refusal must come before the plug-in is called.
    for (std::size_t frames : {std::size_t{0}, std::size_t{513}}) {
        SCOPED_TRACE(frames);
        std::vector<float> left(frames, 0.5f), right(frames, 0.5f);
        EXPECT_EQ(rig.run(left, right), std::optional<std::string_view>("Unexpected insert block length"));
        EXPECT_EQ(rig.plugin->calls, 0);
    }
    std::vector<float> left(512, 0.5f), right(700, 0.5f);  // the shorter slice counts
    EXPECT_EQ(rig.run(left, right), std::nullopt);
    EXPECT_FLOAT_EQ(left[511], 1.0f);
    // Frame 512 lies past the shorter slice and keeps its input, while the 512 frames before it
    // are doubled.
    EXPECT_FLOAT_EQ(right[512], 0.5f);
}

TEST(HostedInsertProcessor, BypassFadesOutOver240SamplesThenStopsCallingAnEffect) {
    Rig rig;
    rig.flags->bypass = 1;  // set after creation: the insert starts fully wet
    std::vector<float> left(512, 1.0f), right(512, 1.0f);
    ASSERT_EQ(rig.run(left, right), std::nullopt);
    // Gain 2 on a level of 1: 1 + wet. The wet share drops by 1/240 per frame.
    EXPECT_NEAR(left[0], 1.0f + 239.0f / 240.0f, 1e-5);
    // The wet share at frame i is 1 - (i + 1) / 240, so frame 119 is half wet: 1 + 0.5 = 1.5.
    // Frame 239 is the first fully dry one.
    EXPECT_NEAR(left[119], 1.5f, 1e-5);
    EXPECT_NEAR(left[238], 1.0f + 1.0f / 240.0f, 1e-5);
    EXPECT_NEAR(left[239], 1.0f, 1e-5);
    EXPECT_EQ(left[511], 1.0f);
    EXPECT_EQ(rig.plugin->calls, 1);

    std::vector<float> again(512, 0.25f), again_r(512, 0.25f);
    ASSERT_EQ(rig.run(again, again_r), std::nullopt);
    // The fade ended in the block before, so an effect has nothing left to add and the count stays
    // at 1.
    EXPECT_EQ(rig.plugin->calls, 1);
    EXPECT_EQ(again[0], 0.25f);

    rig.flags->bypass = 0;  // fades back in
    ASSERT_EQ(rig.run(again, again_r), std::nullopt);
    EXPECT_EQ(rig.plugin->calls, 2);
    // The ramp starts again at 1/240. The dry level is 0.25 and the wet one 0.5, so the first
    // frame gains 0.25/240; by frame 300 the ramp is over.
    EXPECT_NEAR(again[0], 0.25f + 0.25f / 240.0f, 1e-6);
    EXPECT_FLOAT_EQ(again[300], 0.5f);
}

TEST(HostedInsertProcessor, ABypassedInstrumentIsStillCalledWhileNotesRemain) {
    Rig rig(true);
    push_insert_event(rig.events, {0, 7, player::stream::kInsertNoteOn, 60, 127});
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    ASSERT_EQ(rig.run(left, right), std::nullopt);
    EXPECT_FLOAT_EQ(left[10], 0.25f);

    clear_insert_events(rig.events);
    rig.flags->bypass = 1;
    // The fade of 240 frames spans 3.75 blocks of 64, so four of these ten blocks still reach the
    // plug-in. With the call before the bypass that makes five, and the note-off shares one of
    // them.
    for (int block = 0; block < 10; ++block) ASSERT_EQ(rig.run(left, right), std::nullopt);
    // One more call carried the note-off; once faded and silent the plug-in is left alone.
    EXPECT_EQ(rig.plugin->calls, 5);
    ASSERT_EQ(rig.plugin->notes_seen.size(), 2u);
    EXPECT_EQ(rig.plugin->notes_seen[1].kind, kInsertNoteOff);
    EXPECT_FALSE(rig.plugin->sounding[60]);
}

// Non-finite output as the port hands it over, or written as 0 by the port and marked (as the
// host's port does): either way those frames stay dry, and only that block fails.
TEST(HostedInsertProcessor, NonFiniteOutputLeavesTheFrameDryAndSetsFailed) {
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "zeroed and marked" : "NaN");
        Rig rig;
        (marked ? rig.plugin->zeroed_blocks : rig.plugin->nan_blocks) = 1;
        std::vector<float> left(8, 0.5f), right(8, 0.5f);
        ASSERT_EQ(rig.run(left, right), std::nullopt);
        EXPECT_EQ(left, (std::vector<float>{1, 0.5f, 1, 0.5f, 1, 0.5f, 1, 0.5f}));
        // In the NaN case the fake spoils the left side only, yet the right side is dry on the
        // same frames. A frame is kept or dropped as a whole, so the two channels never mix wet
        // and dry.
        EXPECT_EQ(right, (std::vector<float>{1, 0.5f, 1, 0.5f, 1, 0.5f, 1, 0.5f}));
        // The exchange also clears the flag, so the check after the next block shows whether that
        // block failed by itself.
        EXPECT_EQ(rig.flags->failed.exchange(0), 1);

        std::fill(left.begin(), left.end(), 0.5f);
        ASSERT_EQ(rig.run(left, right), std::nullopt);
        EXPECT_EQ(left, std::vector<float>(8, 1.0f));
        EXPECT_EQ(rig.flags->failed.load(), 0);
    }
}

TEST(HostedInsertProcessor, AnErrorOrABusyPluginLeavesTheBlockDry) {
    Rig rig;
    std::vector<float> left(32, 0.5f), right(32, 0.5f);
    rig.plugin->fail_next = true;
    EXPECT_EQ(rig.run(left, right), std::optional<std::string_view>("Plug-in processing failed"));
    EXPECT_EQ(left[0], 0.5f);
    // A real failure gives both an error text and the flag. A busy plug-in, below, gives neither,
    // though the block stays dry in both cases.
    EXPECT_EQ(rig.flags->failed.exchange(0), 1);

    {
        std::lock_guard held(rig.plugin->runtime);
        EXPECT_EQ(rig.run(left, right), std::nullopt);
    }
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(rig.flags->failed.load(), 0);
    EXPECT_EQ(rig.run(left, right), std::nullopt);
    EXPECT_EQ(left[0], 1.0f);
}

TEST(HostedInsertProcessor, FailedBlocksResendTheirNotes) {
    Rig rig(true);
    push_insert_event(rig.events, {4, 7, player::stream::kInsertNoteOn, 48, 64});
    std::vector<float> left(16, 0.0f), right(16, 0.0f);
    rig.plugin->fail_next = true;
    ASSERT_TRUE(rig.run(left, right));
    // With the list emptied, the note can reach the second block only from what the processor
    // remembers of the failed one.
    clear_insert_events(rig.events);
    ASSERT_EQ(rig.run(left, right), std::nullopt);
    ASSERT_EQ(rig.plugin->notes_seen.size(), 1u);
    // The fake fails before it records notes, so this single entry is the resent one. Its offset
    // is 0 and not 4, because the note was due in a block that has already passed. Velocity 64
    // arrives as 64/127.
    EXPECT_EQ(rig.plugin->notes_seen[0], (InsertNote{0, 64.0f / 127.0f, 48, 0, 48, kInsertNoteOn}));
}

TEST(HostedInsertProcessor, GivesThePluginATransportWithDefaults) {
    Rig rig;
    std::vector<float> left(16, 0.0f), right(16, 0.0f);
    ASSERT_EQ(rig.run(left, right, {}), std::nullopt);
    ASSERT_EQ(rig.run(left, right, {.position = 6.5, .tempo = 90.0, .playing = true}), std::nullopt);
    ASSERT_EQ(rig.plugin->transports_seen.size(), 2u);
    // An empty transport must reach the plug-in as position 0, tempo 120 and stopped; values that
    // are given pass through unchanged.
    EXPECT_EQ(rig.plugin->transports_seen[0], (player::PlaybackTransport{0.0, 120.0, false}));
    EXPECT_EQ(rig.plugin->transports_seen[1], (player::PlaybackTransport{6.5, 90.0, true}));
}

TEST(HostedInsertProcessor, LatencyComesFromThePort) {
    Rig rig;
    // Set after the processor was built, so a value cached at construction would fail this test.
    rig.plugin->latency = 64;
    EXPECT_EQ(rig.processor->latency_samples(), 64u);
}

TEST(HostedInsertProcessor, LiveAndOfflineMixAlikeBelowFullMix) {
    // The second argument selects blocking. The live processor gives up when the plug-in is
    // locked, the offline one waits for it.
    Rig live(false, false);
    Rig offline(false, true);
    // The fake blends only when it is handed dry slices of full length. If either mode left them
    // out, its output would be 2 times the input and not 1.5.
    live.plugin->mix = 0.5f;
    offline.plugin->mix = 0.5f;
    std::vector<float> a_left(512), a_right(512);
    for (std::size_t i = 0; i < 512; ++i) {
        a_left[i] = std::sin(static_cast<float>(i) * 0.05f);
        a_right[i] = std::cos(static_cast<float>(i) * 0.03f);
    }
    auto b_left = a_left, b_right = a_right;
    // Processing overwrites the buffers, so the input is copied for the comparison at the end.
    const auto input = a_left;
    ASSERT_EQ(live.run(a_left, a_right), std::nullopt);
    ASSERT_EQ(offline.run(b_left, b_right), std::nullopt);
    EXPECT_EQ(a_left, b_left);
    EXPECT_EQ(a_right, b_right);
    // Half of a doubled signal blended with the dry one: 1.5 times the input.
    for (std::size_t i = 0; i < 512; i += 37) EXPECT_NEAR(a_left[i], 1.5f * input[i], 1e-6);
}

TEST(HostedInsertProcessor, ScoreNotesReachAnInstrumentInOrder) {
    Rig rig(true);
    std::vector<float> left(128, 0.0f), right(128, 0.0f);
    push_insert_event(rig.events, {10, 1, player::stream::kInsertNoteOn, 40, 100});
    push_insert_event(rig.events, {20, 2, player::stream::kInsertNoteOn, 45, 100});
    push_insert_event(rig.events, {30, 1, player::stream::kInsertNoteOff, 40, 0});
    ASSERT_EQ(rig.run(left, right), std::nullopt);
    clear_insert_events(rig.events);
    push_insert_event(rig.events, {5, 2, player::stream::kInsertNoteOff, 45, 0});
    ASSERT_EQ(rig.run(left, right), std::nullopt);
    std::vector<std::pair<std::int16_t, std::uint8_t>> order;
    for (const InsertNote& n : rig.plugin->notes_seen) order.emplace_back(n.pitch, n.kind);
    EXPECT_EQ(order, (std::vector<std::pair<std::int16_t, std::uint8_t>>{
                         {40, kInsertNoteOn}, {45, kInsertNoteOn}, {40, kInsertNoteOff}, {45, kInsertNoteOff}}));
    // The buffers still hold the first block's output, to which an instrument adds. Frames 4 and 5
    // were silent then, as the first note began at offset 10, so the levels here come from the
    // second block alone.
    EXPECT_FLOAT_EQ(left[4], 0.25f);  // second block: 45 still sounds until offset 5
    // An event takes effect before the frame at its own offset is rendered.
    EXPECT_FLOAT_EQ(left[5], 0.0f);
}

TEST(HostedInsertProcessor, ProcessingAllocatesNothing) {
    Rig rig(true);
    std::vector<float> left(512, 0.1f), right(512, 0.1f);
    push_insert_event(rig.events, {3, 7, player::stream::kInsertNoteOn, 60, 100});
    // Opened after the rig and buffers are set up, so only processing is counted. The fake's
    // recording vectors were reserved in advance and don't add to it.
    support::testing::AllocationScope scope;
    for (int block = 0; block < 8; ++block) {
        // Blocks 2 and 5 are bypassed, so fades in both directions are covered. The event list is
        // never cleared, so the note-on comes with each block.
        rig.flags->bypass = block % 3 == 2 ? 1 : 0;
        (void)rig.run(left, right);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

TEST(HostedInsertProcessor, UiFlagsChangeWhileTheAudioThreadProcesses) {
    Rig rig;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> left(256, 0.5f), right(256, 0.5f);
        // The buffers are reused, so the gain of 2 can build up from block to block until the
        // output is no longer finite and the processor sets failed while the other thread clears
        // it.
        for (int block = 0; block < 2000; ++block) (void)rig.run(left, right);
        done = true;
    });
    // Plays the UI's part until the audio thread is done. Nothing is asserted about the sound,
    // because which block sees which bypass value depends on timing.
    for (int i = 0; !done; ++i) {
        rig.flags->bypass = static_cast<std::uint8_t>(i & 1);
        (void)rig.flags->failed.exchange(0);
        std::this_thread::yield();
    }
    // The thread uses rig and done by reference, so it must end before they do; destroying a
    // thread that was not joined would also end the program.
    audio.join();
}

}  // namespace
}  // namespace audio_out
