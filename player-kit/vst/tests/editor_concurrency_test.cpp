// Two instances' editors drawing at once through the one ImGui gate, and a state load holding one
// instance's application for two seconds: the other editor keeps its pace and the held one
// keeps its last frame and its input until the application is free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "editor_fakes.hpp"

namespace player_kit::vst {
namespace {

using namespace testing_support;
using Kind = vst3_abi::SurfaceInputKind;

constexpr std::uint32_t kPatience = 60'000;

struct SmallEditor {
    SurfaceHostFixture host;  // outlives the view, whose editor thread calls it
    ViewFixture f;
    float width, height;

    explicit SmallEditor(std::int32_t w = 320, std::int32_t h = 200) : width(static_cast<float>(w)), height(static_cast<float>(h)) {
        vst3_abi::ViewRect r{0, 0, w, h};
        EXPECT_EQ(f.view->onSize(&r), vst3_abi::kResultOk);
        EXPECT_EQ(f.view->attached(host.parent(), "MorvekFrameSurface"), vst3_abi::kResultOk);
    }
    // Moves the pointer and waits for the frame that drew it.
    bool pass(int i) {
        const std::uint64_t frames = surface_host_frames(host.host);
        host.push(static_cast<int>(Kind::PointerMoved), 0, 0, static_cast<float>(i % 300), 50.0f);
        return surface_host_wait_frames(host.host, frames + 1, kPatience) != 0;
    }
};

TEST(EditorConcurrency, TwoEditorsRunFiveHundredPassesEach) {
    SmallEditor a, b;
    std::atomic<bool> a_ok{true}, b_ok{true};
    std::thread ta([&] {
        for (int i = 0; i < 500 && a_ok; ++i) a_ok = a.pass(i);
    });
    std::thread tb([&] {
        for (int i = 0; i < 500 && b_ok; ++i) b_ok = b.pass(i);
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(a_ok);
    EXPECT_TRUE(b_ok);
    EXPECT_GE(surface_host_frames(a.host.host), 500u);
    EXPECT_GE(surface_host_frames(b.host.host), 500u);
    // The last release while the editor may be inside a frame.
    a.host.push(static_cast<int>(Kind::PointerMoved), 0, 0, 1.0f, 1.0f);
    a.f.view->release();
    a.f.view = nullptr;
    EXPECT_EQ(a.f.instance.controller()->setComponentHandler(nullptr), vst3_abi::kResultOk);
}

TEST(EditorConcurrency, AHeldApplicationStallsOnlyItsOwnEditor) {
    // The held one is just large enough to show the player panel unscrolled, its Play button in view.
    SmallEditor held(760, 540), other;
    ASSERT_TRUE(held.pass(0));
    ASSERT_TRUE(other.pass(0));

    SharedApp& app = *held.f.instance.instance->app_handle().app;
    std::atomic<bool> holding{false}, release{false};
    std::thread state_load;
    // A failed check below still frees the editor's thread and the app before the views close.
    struct Cleanup {
        SurfaceHost* host;
        std::atomic<bool>& release;
        std::thread& load;
        ~Cleanup() {
            surface_host_pause(host, 0);
            release = true;
            if (load.joinable()) load.join();
        }
    } cleanup{held.host.host, release, state_load};
    // The held editor's thread is parked in its input read first, so no frame of its own (an
    // idle refresh) is still on its way to the host when the count is taken.
    surface_host_pause(held.host.host, 1);
    ASSERT_TRUE(surface_host_wait_reader_held(held.host.host, kPatience));
    // A host's setState on another thread: it keeps the app's mutex until the checks below are
    // done (a slow build must not see it end early), waiting rather than spinning, which on a
    // busy machine would take the other editor's core.
    state_load = std::thread([&] {
        auto guard = app.mutex.lock();
        holding = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
        while (std::chrono::steady_clock::now() < until && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding) std::this_thread::yield();

    const std::uint64_t held_frames = surface_host_frames(held.host.host);
    const gui::Vec2 play = strip_points(held.width, held.height).play;
    held.host.push(static_cast<int>(Kind::PointerMoved), 0, 0, play.x, play.y);
    held.host.push(static_cast<int>(Kind::PointerPressed), 0, 0, play.x, play.y);
    held.host.push(static_cast<int>(Kind::PointerReleased), 0, 0, play.x, play.y);
    surface_host_pause(held.host.host, 0);

    surface_host_reset_gap(other.host.host);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1800);
    int i = 1;
    while (std::chrono::steady_clock::now() < end) ASSERT_TRUE(other.pass(i++));
    EXPECT_LE(surface_host_largest_gap_ns(other.host.host), 50'000'000u);
    EXPECT_EQ(surface_host_frames(held.host.host), held_frames);  // its last frame stays
    release = true;

    state_load.join();
    // The click read while the app was held is not lost: it starts the player once the app is free.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
    const auto& output = *held.f.instance.instance->app_handle().output;
    while (std::chrono::steady_clock::now() < deadline && output.live.load() == 0) ASSERT_TRUE(held.pass(i++));
    EXPECT_EQ(output.live.load(), 1);
}

}  // namespace
}  // namespace player_kit::vst
