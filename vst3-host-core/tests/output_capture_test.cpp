// An output capture configuration is checked as a whole, makes only the sides it asks for, and
// a capture reports a block as collected only after it ended.
#include <gtest/gtest.h>

#include "vst3_host/runtime/output_capture.hpp"

namespace {

using namespace vst3_host;

TEST(OutputCapture, RefusesContradictoryConfigurations) {
    struct Case {
        const char* name;
        OutputCaptureConfig config;
    };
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
    const auto none = create_output_capture({});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    const auto events = create_output_capture({{4, 1}, 16, 64, 32, 0, 0});
    ASSERT_TRUE(events && events->has_value());
    EXPECT_TRUE((*events)->events);
    EXPECT_FALSE((*events)->parameters);
    EXPECT_EQ((*events)->config.event_output_buses, (std::vector<std::uint32_t>{1, 4}));

    const auto parameters = create_output_capture({{}, 0, 0, 0, 2, 8});
    ASSERT_TRUE(parameters && parameters->has_value());
    EXPECT_FALSE((*parameters)->events);
    EXPECT_TRUE((*parameters)->parameters);
}

TEST(OutputCapture, ABlockIsCollectedOnlyAfterItEnds) {
    auto made = create_output_capture({{}, 0, 0, 0, 1, 4});
    ASSERT_TRUE(made && made->has_value());
    OutputCapture& capture = **made;
    reset_output_capture(capture);
    ASSERT_TRUE(begin_output_chunk(capture, 0, 32));
    vst3_abi::ParamID id = 5;
    auto* queue = capture.parameters->addParameterData(&id, nullptr);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->addPoint(3, 0.75, nullptr), vst3_abi::kResultOk);
    EXPECT_FALSE(capture.collected);
    ASSERT_TRUE(end_output_block(capture, 32));
    EXPECT_TRUE(capture.collected);
    EXPECT_EQ(capture.block_frames, 32u);
    EXPECT_EQ(captured_output_points(*capture.parameters).size(), 1u);

    reset_output_capture(capture);
    EXPECT_FALSE(capture.collected);
    EXPECT_TRUE(captured_output_points(*capture.parameters).empty());
}

}  // namespace
