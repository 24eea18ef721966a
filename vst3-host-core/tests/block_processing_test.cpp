// Blocks of host audio through the test double: chunking, the transport the double reads by
// byte offset, pass-through and gain, NaN output written as 0 with its frames marked, mono main
// buses and a restart from inside process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime_double.hpp"
#include "support/testing/allocation_counter.hpp"
#include "vst3_host/runtime/block_processing.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"
#include "vst3_host/runtime/processing_preparation.hpp"

namespace {

using namespace vst3_host;
using namespace runtime_double;
using recorder::BusSwitches;
using recorder::ComponentSwitches;
using Samples = std::vector<float>;

PluginRuntime runtime_with(const ComponentSwitches& switches, std::uint64_t max_block = 64) {
    auto runtime = instantiate_plugin(load_double(switches), double_descriptor(), "Tessaly", 48000,
                                      max_block);
    EXPECT_TRUE(runtime) << runtime.error().message;
    // Drops what loading and preparing recorded, so the tests compare only the calls they cause
    // themselves.
    clear_calls();
    return std::move(*runtime);
}

Calls process_calls() { return calls_starting({"process("}); }

TEST(BlockProcessing, ABlockLongerThanThePreparedOneIsProcessedInChunksWithTheirTransport) {
    auto runtime = runtime_with({.process_gain = 0.5f});
    Samples left = ramp(150, 0.0f, 0.01f), right = ramp(150, 1.0f, -0.01f);
    // Processing overwrites the samples in place, so copies are kept to compare with.
    const Samples left_in = left, right_in = right;
    // The transport is deliberately out of range: the double reads tempo 500 as 400 and numerator
    // 0 as 1.
    const BlockContext context{.transport = FixedTransport{.tempo = 500,
                                                           .sample_position = 1000,
                                                           .numerator = 0,
                                                           .playing = true}};
    ASSERT_TRUE(process_stereo_block(runtime, left, right, context));
    // With 64 frames prepared, 150 frames become chunks of 64, 64 and 22. The sample position
    // moves on by the frames already processed: 1000, 1064, 1128.
    EXPECT_EQ(plugin_calls(),
              (Calls{"process(64)", "context(state 0x2602, tempo 400, 1/4, sample 1000)",
                     "process(64)", "context(state 0x2602, tempo 400, 1/4, sample 1064)",
                     "process(22)", "context(state 0x2602, tempo 400, 1/4, sample 1128)"}));
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], left_in[i] * 0.5f) << i;
        ASSERT_EQ(right[i], right_in[i] * 0.5f) << i;
    }
}

TEST(BlockProcessing, OutputAndBusShapes) {
    struct Case {
        const char* what;
        ComponentSwitches switches;
        Samples left, right;
    };
    // One channel in each direction. Together with RefuseAndKeep below, the double turns down the
    // host's arrangement and stays mono.
    const BusSwitches mono{.channel_count = 1, .arrangement = 0x80000};
    // In the mono case both sides get the mean of the two inputs: (0.5 + 1.0) / 2 = 0.75, (-1.0 +
    // 0.0) / 2 = -0.5 and (0.25 - 0.25) / 2 = 0. Without an output bus the samples come back
    // unchanged, though process is still called. NaN replaces the first frame on both sides, and
    // the others pass through.
    const std::vector<Case> cases{
        {"pass-through", {}, {0.5f, -1.0f, 0.25f}, {1.0f, 0.0f, -0.25f}},
        {"NaN output", {.process_nan = true}, {0.0f, -1.0f, 0.25f}, {0.0f, 0.0f, -0.25f}},
        {"mono main buses",
         {.audio_inputs = {mono},
          .audio_outputs = {mono},
          .arrangement_answer = recorder::ArrangementAnswer::RefuseAndKeep},
         {0.75f, -0.5f, 0.0f},
         {0.75f, -0.5f, 0.0f}},
        {"no output bus", {.audio_outputs = {}}, {0.5f, -1.0f, 0.25f}, {1.0f, 0.0f, -0.25f}},
    };
    for (const auto& c : cases) {
        auto runtime = runtime_with(c.switches);
        Samples left{0.5f, -1.0f, 0.25f}, right{1.0f, 0.0f, -0.25f};
        const auto done = process_stereo_block(runtime, left, right, {});
        ASSERT_TRUE(done) << c.what << ": " << done.error().message;
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_EQ(right, c.right) << c.what;
        // All cases go through the plug-in in one chunk, including the one that has no output to
        // read.
        EXPECT_EQ(process_calls(), Calls{"process(3)"}) << c.what;
    }
}

// The double's NaN lands in the first frame of each chunk: 0, 64 and 128 of a 150-frame block.
TEST(BlockProcessing, NonFiniteOutputIsWrittenAsZeroAndItsFramesAreMarked) {
    auto runtime = runtime_with({.process_nan = true});
    Samples left(150, 0.5f), right(150, -0.5f);
    // Filled with 7, a value the marking does not write, so an entry that was skipped would be
    // noticed.
    std::vector<std::uint8_t> zeroed(150, 7);
    ASSERT_TRUE(process_stereo_block(runtime, left, right, {.zeroed_frames = zeroed}));
    for (std::size_t i = 0; i < left.size(); ++i) {
        SCOPED_TRACE(i);
        const bool chunk_start = i % 64 == 0;
        ASSERT_EQ(zeroed[i], chunk_start ? 1 : 0);
        ASSERT_EQ(left[i], chunk_start ? 0.0f : 0.5f);
        ASSERT_EQ(right[i], chunk_start ? 0.0f : -0.5f);
    }

    // Marks shorter than the block are left alone; the samples are still made finite.
    auto clean = runtime_with({});
    // The first set is as long as the block and must come back as all zeros: marks are written for
    // every frame, not only for the zeroed ones. The second is one entry short.
    std::vector<std::uint8_t> stale(150, 7), short_marks(149, 7);
    ASSERT_TRUE(process_stereo_block(clean, left, right, {.zeroed_frames = stale}));
    EXPECT_EQ(stale, std::vector<std::uint8_t>(150, 0));
    // The first call left zeros at the chunk starts. Refilling makes sure that the zero found at
    // sample 64 below comes from this call.
    std::fill(left.begin(), left.end(), 0.5f);
    ASSERT_TRUE(process_stereo_block(runtime, left, right, {.zeroed_frames = short_marks}));
    EXPECT_EQ(short_marks, std::vector<std::uint8_t>(149, 7));
    EXPECT_EQ(left[64], 0.0f);
}

TEST(BlockProcessing, AnEmptyBlockChecksReadinessWithoutCallingProcess) {
    auto runtime = runtime_with({});
    Samples none;
    EXPECT_TRUE(process_stereo_block(runtime, none, none, {}));
    EXPECT_TRUE(process_calls().empty());

    // The success above could come from returning early on zero frames. Stopping the processor
    // first shows that its state is checked even then.
    stop_processing(runtime);
    const auto stopped = process_stereo_block(runtime, none, none, {});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), HostError::processor_unavailable());
}

TEST(BlockProcessing, AnIoChangeFromInsideProcessFailsTheBlockUntilPreparedAgain) {
    // The processor restarts through its controller's handler, as a real plug-in does.
    auto runtime = runtime_with({.controller = recorder::ControllerKind::Separate,
                                 .restart = recorder::RestartCue{"process(8)", 0x2}});
    // Eight frames make the double record "process(8)", the very text the restart cue waits for.
    Samples left(8, 0.5f), right(8, 0.5f);
    const auto failed = process_stereo_block(runtime, left, right, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), HostError::layout_needs_preparation());
    // The failure lasts: a second block is refused with the same error, and only preparing again
    // clears it.
    EXPECT_EQ(process_stereo_block(runtime, left, right, {}).error(),
              HostError::layout_needs_preparation());

    ASSERT_TRUE(prepare_processing(runtime, 44100, 64));
    // Four frames record a different call from the one in the cue, so a restart cannot interfere
    // with this block.
    Samples shorter(4, 0.5f), other(4, 0.5f);
    EXPECT_TRUE(process_stereo_block(runtime, shorter, other, {}));
}

// A separate controller mapping CC 7 on event bus 0 to parameter 5.
ComponentSwitches mapped_double() {
    return {.event_inputs = {BusSwitches{.channel_count = 16, .name = "MIDI",
                                         .arrangement = std::nullopt}},
            .controller = recorder::ControllerKind::Separate,
            .midi_mapping = {.mapping2 = true,
                             .midi1 = {{.parameter_id = 5, .bus_index = 0, .controller = 7}}}};
}

TEST(BlockProcessing, EditorEditsAndMappedControllersReachTheProcessorAsParameterChanges) {
    auto runtime = runtime_with(mapped_double());
    ASSERT_TRUE(prepare_midi_mapping(runtime, {.event_buses = {0}}));
    // The plug-in's own editor moves parameters 5 and 6; a controller moves 5 at the first
    // sample as well, and wins.
    runtime.controller()->setParamNormalized(5, 0.25);
    runtime.controller()->setParamNormalized(6, 0.5);
    // The later event is listed first, so the expected output also shows that order in the list
    // does not matter. Parameter 5 gets 0.75 at sample 0, which replaces the edit to 0.25, then
    // 0.75 again at 19 and 1 at 20. The point at 19 keeps the change a step; without it the
    // processor would ramp from 0 to 20.
    const std::vector<ControllerEvent> controllers{
        {.sample_offset = 20, .value = 1.0, .address = midi1_address(7)},
        {.sample_offset = 0, .value = 0.75, .address = midi1_address(7)}};
    // Setting up the mapping and moving the parameters may be recorded too, so the transcript is
    // emptied just before the block.
    clear_calls();
    Samples left(64, 0.0f), right(64, 0.0f);
    ASSERT_TRUE(process_stereo_block(runtime, left, right, {.controllers = controllers}));
    EXPECT_EQ(plugin_calls(), (Calls{"process(64)",
                                     "context(state 0x2600, tempo 120, 4/4, sample 0)",
                                     "param 5: 0@0.75 19@0.75 20@1", "param 6: 0@0.5"}));

    // The edits were delivered once; the next block carries nothing.
    clear_calls();
    ASSERT_TRUE(process_stereo_block(runtime, left, right, {}));
    // Only the process call and its context remain, with no parameter lines.
    EXPECT_EQ(plugin_calls().size(), 2u);
}

TEST(BlockProcessing, ABlockWithNotesControllersAndEditsAllocatesNothing) {
    auto switches = mapped_double();
    // Writing each process call into the transcript would allocate strings inside the measured
    // call and spoil the count.
    switches.record_process = false;
    // Preparing 512 frames lets the whole block run as a single chunk.
    auto runtime = runtime_with(switches, 512);
    ASSERT_TRUE(prepare_midi_mapping(runtime, {.event_buses = {0}}));
    runtime.controller()->setParamNormalized(6, 0.5);
    // The notes and controllers are spread over the block, so their delivery is part of what is
    // measured along with the pending edit of parameter 6.
    const std::vector<ControllerEvent> controllers{
        {.sample_offset = 3, .value = 0.5, .address = midi1_address(7)},
        {.sample_offset = 300, .value = 0.25, .address = midi1_address(7)}};
    const std::vector<HostNoteEvent> notes{{.block_offset = 10, .velocity = 0.8f, .pitch = 60},
                                           {.block_offset = 400, .pitch = 60, .kind = 1}};
    Samples left(512, 0.25f), right(512, -0.25f);
    const BlockContext context{.controllers = controllers,
                               .notes = notes,
                               .transport = FixedTransport{.tempo = 96, .playing = true}};
    // The vectors and the context exist before the scope opens, so their own allocations stay out
    // of the count. The result is examined only after both counts have been read.
    support::testing::AllocationScope scope;
    const auto done = process_stereo_block(runtime, left, right, context);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    ASSERT_TRUE(done) << done.error().message;
}

}  // namespace
