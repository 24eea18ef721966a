// An output capture configuration is checked as a whole, makes only the sides it asks for, and
// a capture reports a block as collected only after it ended, holding what the double wrote in
// block order.
#include <gtest/gtest.h>

#include "runtime_double.hpp"
#include "vst3_host/runtime/block_processing.hpp"
#include "vst3_host/runtime/output_capture.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"

namespace {

using namespace vst3_host;

TEST(OutputCapture, RefusesContradictoryConfigurations) {
    struct Case {
        const char* name;
        OutputCaptureConfig config;
    };
    // The values are, in order, buses, events, data bytes, text units, queues and points. Events
    // need buses and buses need events, and queues and points need each other. The list 3, 1, 3
    // shows that a repeat is found even when the equal entries are not neighbours. 2'147'483'648
    // is one past the largest signed 32-bit count.
    const Case cases[] = {
        {"bus repeated", {{2, 2}, 8, 0, 0, 0, 0}},
        {"bus repeated out of order", {{3, 1, 3}, 8, 0, 0, 0, 0}},
        {"events without buses", {{}, 8, 0, 0, 0, 0}},
        {"buses without events", {{0}, 0, 0, 0, 0, 0}},
        {"data without buses", {{}, 0, 16, 0, 0, 0}},
        {"text without buses", {{}, 0, 0, 16, 0, 0}},
        {"queues without points", {{}, 0, 0, 0, 4, 0}},
        {"points without queues", {{}, 0, 0, 0, 0, 4}},
        {"too many events", {{0}, 2'147'483'648, 0, 0, 0, 0}},
        {"too many points", {{}, 0, 0, 0, 1, 2'147'483'648}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto capture = create_output_capture(c.config);
        ASSERT_FALSE(capture);
        EXPECT_EQ(capture.error().kind, HostErrorKind::InvalidOutputCapture);
        EXPECT_EQ(capture.error().message, "invalid VST3 output capture configuration");
    }
}

TEST(OutputCapture, MakesOnlyTheSidesConfigured) {
    // Asking for nothing is valid: the call succeeds and holds an empty optional. The two layers
    // keep "no capture wanted" apart from "bad configuration".
    const auto none = create_output_capture({});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    const auto events = create_output_capture({{4, 1}, 16, 64, 32, 0, 0});
    ASSERT_TRUE(events && events->has_value());
    EXPECT_TRUE((*events)->events);
    EXPECT_FALSE((*events)->parameters);
    // Buses given as 4, 1 are stored in ascending order, so code that reads the configuration back
    // must not expect the caller's order.
    EXPECT_EQ((*events)->config.event_output_buses, (std::vector<std::uint32_t>{1, 4}));

    const auto parameters = create_output_capture({{}, 0, 0, 0, 2, 8});
    ASSERT_TRUE(parameters && parameters->has_value());
    EXPECT_FALSE((*parameters)->events);
    EXPECT_TRUE((*parameters)->parameters);
}

TEST(OutputCapture, ABlockIsCollectedOnlyAfterItEnds) {
    auto made = create_output_capture({{}, 0, 0, 0, 1, 4});
    ASSERT_TRUE(made && made->has_value());
    // The first dereference opens the result and the second the optional, which is why both were
    // asserted above.
    OutputCapture& capture = **made;
    reset_output_capture(capture);
    // The chunk starts at block position 0 and covers 32 frames. It has to be open before the
    // point is written, and the reset before it starts the block.
    ASSERT_TRUE(begin_output_chunk(capture, 0, 32));
    vst3_abi::ParamID id = 5;
    auto* queue = capture.parameters->addParameterData(&id, nullptr);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->addPoint(3, 0.75, nullptr), vst3_abi::kResultOk);
    // A written point alone does not make the block readable. The flag turns true when the block
    // is ended, so a reader that checks it does not take a half-written block for a whole one.
    EXPECT_FALSE(capture.collected);
    ASSERT_TRUE(end_output_block(capture, 32));
    EXPECT_TRUE(capture.collected);
    EXPECT_EQ(capture.block_frames, 32u);
    EXPECT_EQ(captured_output_points(*capture.parameters).size(), 1u);

    // Reset starts the next block: it withdraws the flag and drops the old points together, so
    // results of one block cannot be taken for the next.
    reset_output_capture(capture);
    EXPECT_FALSE(capture.collected);
    EXPECT_TRUE(captured_output_points(*capture.parameters).empty());
}

// The double writes two notes and two points per call, the later offset first, into a block
// cut into calls of 64 and 36 frames: the block's capture holds them by position in the block.
TEST(OutputCapture, WhatTheProcessorWritesComesBackInBlockOrder) {
    using namespace runtime_double;
    // The offsets are relative to each process call, and the largest, 30, still fits the shorter
    // second call of 36 frames.
    const recorder::ComponentSwitches switches{
        .event_outputs = {recorder::BusSwitches{.channel_count = 16, .name = "Out",
                                                .arrangement = std::nullopt}},
        .record_process = false,
        .output_notes = {{.offset = 20, .pitch = 62}, {.offset = 3, .pitch = 61}},
        .output_points = {{.parameter_id = 7, .offset = 30, .value = 0.5},
                          {.parameter_id = 5, .offset = 2, .value = 0.25}}};
    // A max_block of 64 is what cuts the 100 frames into two calls. The capacities of 8 leave room
    // for the four notes and four points that the two calls write together.
    auto runtime = create_plugin_runtime(
        load_double(switches), double_descriptor(), "Tessaly", StereoLayoutRequest{},
        ProcessConfig{.sample_rate = 48000, .max_block = 64},
        EventConfig{.output_capture = {.event_output_buses = {0},
                                       .event_capacity = 8,
                                       .parameter_queue_capacity = 4,
                                       .point_capacity = 8}},
        std::nullopt);
    ASSERT_TRUE(runtime) << runtime.error().message;
    std::vector<float> left(100), right(100);
    ASSERT_TRUE(process_stereo_block(*runtime, left, right, {}));
    OutputCapture& capture = *runtime->output_capture();
    EXPECT_TRUE(capture.collected);
    EXPECT_EQ(capture.block_frames, 100u);

    std::vector<std::pair<std::uint64_t, std::int16_t>> notes;
    for (const auto& e : captured_output_events(*capture.events))
        notes.emplace_back(e.position, e.event.note_on.pitch);
    // The second call starts at frame 64, so its notes at 3 and 20 land at 67 and 84. Pitch 61
    // comes before 62 in each call although it was written second.
    EXPECT_EQ(notes, (std::vector<std::pair<std::uint64_t, std::int16_t>>{
                         {3, 61}, {20, 62}, {67, 61}, {84, 62}}));
    std::vector<std::pair<std::uint64_t, std::uint32_t>> points;
    for (const auto& p : captured_output_points(*capture.parameters))
        points.emplace_back(p.position, p.parameter_id);
    // Points follow the same rule across parameters: 64 + 2 gives 66 and 64 + 30 gives 94, and the
    // position decides the order, not the parameter's queue.
    EXPECT_EQ(points, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{
                          {2, 5}, {30, 7}, {66, 5}, {94, 7}}));
}

}  // namespace
