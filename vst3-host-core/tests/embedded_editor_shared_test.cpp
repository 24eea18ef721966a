// The frame-surface callbacks as a plug-in calls them through the descriptor, and the frame's
// resize request turning physical pixels into the embedded editor's logical size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "vst3_host/editor/embedded_editor_shared.hpp"

namespace {

using namespace vst3_host;
using namespace vst3_abi;

// Each test calls the descriptor's function pointers with the state as context, then checks the
// answer against that same shared state. A `Surface` bundles the state with its descriptor and a
// repaint count. The descriptor holds a plain pointer, so it is usable while `shared` lives, and
// the repaint callback captures `this`, so a `Surface` must stay where it was built. The resize
// tests use a frame made from such a state instead.
struct Surface {
    int repaints = 0;
    std::shared_ptr<EmbeddedEditorShared> shared =
        new_embedded_editor_state(1.0f, [this] { ++repaints; });
    FrameSurfaceDescriptor d = frame_surface_descriptor(shared.get());

    // Takes the lock a producer needs but notifies nobody, so it suits tests that read or wait
    // afterwards on the same thread.
    void queue(std::int32_t kind) {
        auto guard = shared->input_mutex.lock();
        shared->input.queue.push({kind, 0, 0, 0, 0, 0});
    }
};

TEST(FrameSurfaceDescriptor, CarriesTheContextAndTheFourCallbacksInOrder) {
    Surface s;
    EXPECT_EQ(s.d.version, 1u);
    // With 64-bit pointers, the context and four callbacks take 5 · 8 = 40 bytes, which leaves 8
    // for version and size.
    EXPECT_EQ(s.d.size, 48u);
    EXPECT_EQ(s.d.context, s.shared.get());
    EXPECT_EQ(s.d.present_frame, &present_surface_frame);
    EXPECT_EQ(s.d.read_input_events, &read_surface_input_events);
    EXPECT_EQ(s.d.wait_for_input, &wait_surface_input);
    EXPECT_EQ(s.d.set_hint, &set_surface_hint);
    EXPECT_EQ(s.shared->view_width, 980u);
    EXPECT_EQ(s.shared->view_height, 620u);
}

TEST(PresentSurfaceFrame, RefusesBadFramesWithoutARepaint) {
    Surface s;
    // Sized to back the widest refused frame, so even a missing width check would read memory that
    // exists.
    std::vector<std::uint32_t> pixels(8193, 0x11223344);
    struct Case {
        const std::uint32_t* pixels;
        std::uint32_t width, height;
    };
    // Each row breaks one rule: a side over 8192, a side of zero, or no pixels.
    const Case refused[] = {
        {pixels.data(), 8193, 1}, {pixels.data(), 1, 8193}, {pixels.data(), 4, 0},
        {pixels.data(), 0, 4},    {nullptr, 4, 4},
    };
    for (const auto& c : refused) s.d.present_frame(s.d.context, c.pixels, c.width, c.height);
    s.d.present_frame(nullptr, pixels.data(), 4, 4);
    EXPECT_EQ(s.repaints, 0);
    EXPECT_EQ(s.shared->frame.counter, 0u);

    s.d.present_frame(s.d.context, pixels.data(), 8192, 1);
    EXPECT_EQ(s.repaints, 1);
    EXPECT_EQ(s.shared->frame.width, 8192u);
    EXPECT_EQ(s.shared->frame.pixels.size(), 8192u * 4);
}

TEST(PresentSurfaceFrame, KeepsExactlyTheNewestFramesBytes) {
    Surface s;
    // The larger frame goes first: its 24 bytes must shrink to the second frame's 8, or stale 0xAA
    // bytes would remain at the end.
    const std::vector<std::uint32_t> big(6, 0xAAAAAAAA);
    const std::vector<std::uint32_t> small{0x01020304, 0x05060708};
    s.d.present_frame(s.d.context, big.data(), 3, 2);
    s.d.present_frame(s.d.context, small.data(), 1, 2);
    EXPECT_EQ(s.shared->frame.counter, 2u);
    EXPECT_EQ(s.shared->frame.width, 1u);
    EXPECT_EQ(s.shared->frame.height, 2u);
    // Each pixel is stored low byte first, so 0x01020304 becomes 04 03 02 01.
    const std::vector<std::uint8_t> want{0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05};
    EXPECT_EQ(s.shared->frame.pixels, want);
}

TEST(ReadSurfaceInput, MovesAtMostTheCapacityOldestFirst) {
    Surface s;
    for (std::int32_t kind : {1, 2, 3}) s.queue(kind);
    SurfaceInputEvent out[10]{};
    EXPECT_EQ(s.d.read_input_events(s.d.context, out, 0), 0u);
    EXPECT_EQ(s.shared->input.queue.size(), 3u);
    // A null output must not consume anything either: the next read still gets kinds 1 and 2.
    EXPECT_EQ(s.d.read_input_events(s.d.context, nullptr, 10), 0u);
    EXPECT_EQ(s.d.read_input_events(s.d.context, out, 2), 2u);
    EXPECT_EQ(out[0].kind, 1);
    EXPECT_EQ(out[1].kind, 2);
    EXPECT_EQ(s.d.read_input_events(s.d.context, out, 10), 1u);
    EXPECT_EQ(out[0].kind, 3);
    EXPECT_TRUE(s.shared->input.queue.empty());
}

TEST(WaitSurfaceInput, AnswersAtOnceWhenSomethingIsPendingAndClearsTheWakeFlag) {
    Surface s;
    s.shared->input.wake = true;
    EXPECT_EQ(s.d.wait_for_input(s.d.context, 5000), 1u);
    EXPECT_FALSE(s.shared->input.wake);
    s.queue(1);
    EXPECT_EQ(s.d.wait_for_input(s.d.context, 5000), 1u);
    EXPECT_EQ(s.d.wait_for_input(nullptr, 5000), 0u);
    s.shared->input.closed = true;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.d.wait_for_input(s.d.context, 5000), 1u);
}

TEST(WaitSurfaceInput, NeverHoldsThePlugInLongerThanTheCap) {
    Surface s;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.d.wait_for_input(s.d.context, 5000), 0u);
    // The cap is 100 ms; a loaded machine may add to it, but never the 5 s asked for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(WaitSurfaceInput, WakesForAProducer) {
    Surface s;
    std::thread producer([&] {
        // Push and notify happen under the waiter's lock, so the waiter either sees the event
        // before it sleeps or is woken for it.
        auto guard = s.shared->input_mutex.lock();
        s.shared->input.queue.push({8, 0, 0, 65, 0, 0});
        s.shared->input_changed.notify_one();
    });
    std::uint32_t result = 0;
    // One wait may time out before the producer has started, so it is retried, for about 50 · 100
    // ms = 5 s at most.
    for (int tries = 0; tries < 50 && result == 0; ++tries)
        result = s.d.wait_for_input(s.d.context, 100);
    producer.join();
    EXPECT_EQ(result, 1u);
}

TEST(SurfaceHint, UnknownHintsShowTheArrow) {
    Surface s;
    const std::pair<std::int32_t, SurfaceHint> cases[] = {
        {1, SurfaceHint::PointingHand}, {6, SurfaceHint::ClosedHand}, {7, SurfaceHint::Arrow},
        {-1, SurfaceHint::Arrow},       {0, SurfaceHint::Arrow},
    };
    // 6 is the highest hint tried that has its own shape; 7, 0 and -1 fall back to the arrow.
    for (const auto& [hint, shape] : cases) {
        s.d.set_hint(s.d.context, hint);
        EXPECT_EQ(surface_pointer_shape(*s.shared), shape) << hint;
    }
    s.d.set_hint(nullptr, 3);
}

TEST(FrameSurfaceResizeRequest, StoresTheLogicalSizeAndRepaints) {
    struct Case {
        float scale;
        std::uint32_t width, height, logical_width, logical_height;
    };
    // Physical pixels are divided by the scale, then held within 360 to 1600 by 260 to 1080. At
    // scale 2, 1000 x 700 gives 500 x 350; at scale 3, a width of 1501 gives 500.33, stored as
    // 500.
    const Case cases[] = {
        {2.0f, 1000, 700, 500, 350},  {1.0f, 100, 100, 360, 260},
        {1.0f, 5000, 5000, 1600, 1080}, {0.1f, 500, 400, 1000, 800},  // scale taken as 0.5
        {3.0f, 1501, 1000, 500, 333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Surface s;
        // Set on the finished state, so the raw 0.1 reaches the resize request, which has to apply
        // the lower limit itself.
        s.shared->content_scale = c.scale;
        auto frame = create_frame_surface(s.shared);
        ViewRect rect{0, 0, static_cast<std::int32_t>(c.width), static_cast<std::int32_t>(c.height)};
        EXPECT_EQ(frame->resizeView(nullptr, &rect), kResultOk);
        EXPECT_EQ(s.shared->view_width, c.logical_width);
        EXPECT_EQ(s.shared->view_height, c.logical_height);
        EXPECT_EQ(s.repaints, 1);
    }
}

TEST(FrameSurfaceResizeRequest, TheCallbackHoldsTheStateUntilTheFrameGoes) {
    auto shared = new_embedded_editor_state(1.0f, {});
    std::weak_ptr<EmbeddedEditorShared> watch = shared;
    // Moving the pointer in leaves the frame as the sole owner, so the weak pointer shows exactly
    // when the frame lets go.
    auto frame = create_frame_surface(std::move(shared));
    EXPECT_FALSE(watch.expired());
    frame.reset();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
