// The editor on the frame-surface road, driven by a host written in C: attaching and removing,
// session messages, input records, and the Volume gesture's host edits on the host's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "editor_fakes.hpp"
#include "dravo/i18n/language.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "player_kit/vst/frame_surface_road.hpp"

namespace player_kit::vst {
namespace {

using namespace testing_support;
using vst3_abi::kInvalidArgument;
using vst3_abi::kResultFalse;
using vst3_abi::kResultOk;
using Kind = vst3_abi::SurfaceInputKind;

constexpr std::uint32_t kPatience = 20'000;  // ms: generous, for sanitizer builds

int editor_threads() {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "dravo-editor";
    }
    return n;
}

// Waits for one more frame than now.
bool next_frame(SurfaceHostFixture& host) {
    return surface_host_wait_frames(host.host, surface_host_frames(host.host) + 1, kPatience) != 0;
}

// The host pushes `kind` and waits until a frame has taken it.
bool step(SurfaceHostFixture& host, std::int32_t kind, std::int32_t arg, float x, float y) {
    surface_host_take_read_count(host.host);
    host.push(kind, arg, 0, x, y);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!next_frame(host)) return false;
        if (surface_host_take_read_count(host.host) > 0) return next_frame(host);
    }
    return false;
}

TEST(EditorSession, AttachesOnceAndRemovedReturnsAfterTheThreadEnded) {
    SurfaceHostFixture host, second;  // outlive the view, whose editor thread calls them
    ViewFixture f;
    ASSERT_EQ(f.view->attached(host.parent(), "MorvekFrameSurface"), kResultOk);
    EXPECT_TRUE(f.editor().frame_surface_attached());
    ASSERT_TRUE(next_frame(host));
    EXPECT_EQ(f.view->attached(second.parent(), "MorvekFrameSurface"), kResultFalse);
    EXPECT_EQ(editor_threads(), 1);
    host.push(static_cast<int>(Kind::PointerMoved), 0, 0, 5, 5);
    EXPECT_TRUE(next_frame(host));  // the first editor keeps running

    ASSERT_EQ(f.view->removed(), kResultOk);
    // A joined thread's task can stay listed for a moment after the join returns (the kernel wakes
    // the joiner before it takes the task out of the group), so a loaded machine gets 200 ms.
    const auto listed_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (editor_threads() != 0 && std::chrono::steady_clock::now() < listed_until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(editor_threads(), 0);
    EXPECT_FALSE(f.editor().frame_surface_attached());
    const std::uint64_t frames = surface_host_frames(host.host);
    // Attached again after removed: a new session.
    ASSERT_EQ(f.view->attached(second.parent(), "MorvekFrameSurface"), kResultOk);
    EXPECT_TRUE(next_frame(second));
    EXPECT_EQ(surface_host_frames(host.host), frames);
}

TEST(EditorSession, RefusesDescriptorsAndSizesItCannotServe) {
    SurfaceHostFixture host;  // outlives the view, whose editor thread calls it
    ViewFixture f;
    struct Bent {
        const char* name;
        void (*bend)(SurfaceHostDescriptor&);
        vst3_abi::tresult expected;
    };
    const Bent bents[] = {
        {"version 2", [](SurfaceHostDescriptor& d) { d.version = 2; }, kInvalidArgument},
        {"size 47", [](SurfaceHostDescriptor& d) { d.size = 47; }, kInvalidArgument},
        {"no set_hint", [](SurfaceHostDescriptor& d) { d.set_hint = nullptr; }, kInvalidArgument},
        {"no present_frame", [](SurfaceHostDescriptor& d) { d.present_frame = nullptr; }, kInvalidArgument},
        {"no read_input_events", [](SurfaceHostDescriptor& d) { d.read_input_events = nullptr; }, kInvalidArgument},
        {"no wait_for_input", [](SurfaceHostDescriptor& d) { d.wait_for_input = nullptr; }, kInvalidArgument},
    };
    for (const Bent& b : bents) {
        SCOPED_TRACE(b.name);
        SurfaceHostDescriptor d = host.descriptor;
        b.bend(d);
        EXPECT_EQ(f.view->attached(&d, "MorvekFrameSurface"), b.expected);
        EXPECT_EQ(editor_threads(), 0);
        EXPECT_FALSE(f.editor().frame_surface_attached());
    }

    // 2100 points at scale 4 are 8400 pixels.
    vst3_abi::ViewRect r{0, 0, 2100, 670};
    ASSERT_EQ(f.view->onSize(&r), kResultOk);
    ASSERT_EQ(f.scale()->setContentScaleFactor(4.0f), kResultOk);
    EXPECT_EQ(f.view->attached(host.parent(), "MorvekFrameSurface"), kResultFalse);
    EXPECT_EQ(editor_threads(), 0);
    EXPECT_FALSE(f.editor().frame_surface_attached());
}

// A host that keeps no context of its own.
struct ContextFree {
    static inline std::atomic<int> presented{0};
    static void present(void* c, const std::uint32_t*, std::uint32_t, std::uint32_t) {
        if (c == nullptr) ++presented;
    }
    static std::uint32_t read(void*, vst3_abi::SurfaceInputEvent*, std::uint32_t) { return 0; }
    static std::uint32_t wait(void*, std::uint32_t) { return 0; }
    static void hint(void*, std::int32_t) {}
};

TEST(EditorSession, ALargerDescriptorWithANullContextIsServed) {
    ViewFixture f;
    struct {
        vst3_abi::FrameSurfaceDescriptor d;
        std::uint8_t tail[16];
    } larger{{1, 64, nullptr, ContextFree::present, ContextFree::read, ContextFree::wait, ContextFree::hint}, {}};
    ASSERT_EQ(f.view->attached(&larger.d, "MorvekFrameSurface"), kResultOk);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ContextFree::presented.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GT(ContextFree::presented.load(), 0);
    EXPECT_EQ(f.view->removed(), kResultOk);
}

TEST(EditorSession, FramesFollowTheSizeScaleAndResizeMessages) {
    SurfaceHostFixture host;  // outlives the view, whose editor thread calls it
    ViewFixture f;
    vst3_abi::ViewRect r{0, 0, 801, 549};
    ASSERT_EQ(f.view->onSize(&r), kResultOk);
    ASSERT_EQ(f.scale()->setContentScaleFactor(1.5f), kResultOk);
    ASSERT_EQ(f.view->attached(host.parent(), "MorvekFrameSurface"), kResultOk);
    ASSERT_TRUE(next_frame(host));
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint32_t> pixels = host.last_frame(w, h);
    EXPECT_EQ(w, 1202u);
    EXPECT_EQ(h, 824u);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p >> 24) == 255; }));

    // Messages no session takes are dropped; the next good one applies.
    f.editor().shared().send(ResizeMessage{0, 600});
    f.editor().shared().send(ResizeMessage{9000, 600});
    f.editor().shared().send(ScaleMessage{std::nanf("")});
    f.editor().shared().send(ResizeMessage{640, 400});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
    while (std::chrono::steady_clock::now() < deadline && (w != 640 || h != 400)) {
        ASSERT_TRUE(next_frame(host));
        host.last_frame(w, h);
    }
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 400u);

    // More than eight messages while the thread is held: the ninth and later are dropped.
    surface_host_pause(host.host, 1);
    ASSERT_TRUE(surface_host_wait_reader_held(host.host, kPatience));
    for (std::uint32_t i = 1; i <= 20; ++i) f.editor().shared().send(ResizeMessage{300 + i, 200});
    surface_host_pause(host.host, 0);
    ASSERT_TRUE(next_frame(host));
    ASSERT_TRUE(next_frame(host));
    host.last_frame(w, h);
    EXPECT_EQ(w, 308u);
    EXPECT_EQ(h, 200u);
    EXPECT_EQ(f.view->removed(), kResultOk);
}

TEST(FrameSurfaceRoad, TranslatesTheHostsRecords) {
    SurfaceHostFixture host;
    vst3_abi::FrameSurfaceDescriptor d;
    std::memcpy(&d, &host.descriptor, sizeof d);
    auto copy = copy_frame_surface_descriptor(&d);
    ASSERT_TRUE(copy);
    FrameSurfaceClient client(*copy);
    gui::Context ctx;

    struct Case {
        const char* name;
        vst3_abi::SurfaceInputEvent record;
        std::vector<gui::Event> events;
    };
    const float nan = std::nanf("");
    const std::vector<Case> cases = {
        {"a move in frame pixels becomes points", {1, 0, 0, 0, 200, 100}, {gui::PointerMoved{{100, 50}}}},
        {"a NaN position is no position", {1, 0, 0, 0, nan, 100}, {}},
        {"a secondary press with ctrl", {2, 1, 2, 0, 20, 40},
         {gui::PointerButtonEvent{{10, 20}, gui::PointerButton::Secondary, true, gui::Modifiers::ctrl_only()}}},
        {"button 3 is no button", {3, 3, 0, 0, 20, 40}, {}},
        {"the pointer left", {4, 0, 0, 0, 0, 0}, {gui::PointerGone{}}},
        {"a wheel in pixels", {5, 0, 1, 0, 0, -30}, {gui::WheelEvent{gui::WheelUnit::Point, {0, -15}, gui::Modifiers::shift_only()}}},
        {"a huge wheel is clamped", {5, 0, 0, 0, 0, 3e38f}, {gui::WheelEvent{gui::WheelUnit::Point, {0, 1e5f}, {}}}},
        {"key 32 is V", {6, 0, 0, 32, 0, 0}, {gui::KeyEvent{gui::Key::V, true, false, {}}}},
        {"key 20 is the digit 0, released", {7, 0, 0, 20, 0, 0}, {gui::KeyEvent{gui::Key::Num0, false, false, {}}}},
        {"keys 0 and 36 are none", {6, 0, 0, 36, 0, 0}, {}},
        {"a character", {8, 0, 0, 0x263A, 0, 0}, {gui::TextEvent{"\u263A"}}},
        {"a control character is text too", {8, 0, 0, 9, 0, 0}, {gui::TextEvent{"\t"}}},
        {"a surrogate is dropped", {8, 0, 0, 0xD800, 0, 0}, {}},
        {"beyond Unicode is dropped", {8, 0, 0, 0x110000, 0, 0}, {}},
        {"kinds 9 and 11 are ignored", {9, 0, 0, 0, 0, 0}, {}},
        {"kind 11", {11, 0, 0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        surface_host_push(host.host, SurfaceHostEvent{c.record.kind, c.record.arg, c.record.modifiers, c.record.value,
                                                      c.record.x, c.record.y});
        const auto input = client.read_input(ctx, 2.0f);
        EXPECT_EQ(input.raw.events, c.events);
        EXPECT_FALSE(input.host_request);
    }

    // Language and finish records are applied to the context, not passed on as events.
    struct LanguageCase {
        std::int32_t arg;
        dravo::Language stored;
    };
    for (const LanguageCase l : {LanguageCase{9, dravo::language_from_byte(9)}, LanguageCase{10, dravo::Language::English},
                             LanguageCase{-1, dravo::Language::English}, LanguageCase{3, dravo::language_from_byte(3)}}) {
        host.push(12, l.arg);
        const auto input = client.read_input(ctx, 1.0f);
        EXPECT_TRUE(input.host_request);
        EXPECT_TRUE(input.raw.events.empty());
        EXPECT_EQ(dravo::active_language(ctx), l.stored) << l.arg;
    }
    host.push(10, 1);
    EXPECT_TRUE(client.read_input(ctx, 1.0f).host_request);
    EXPECT_EQ(ctx.memory().get_temp<std::uint8_t>(host_finish_request_id()), kThemeDark);

    // A host that claims 100 records for a buffer of 64 is read as 64.
    for (int i = 0; i < 70; ++i) host.push(1, 0, 0, 1.0f * i, 1.0f);
    surface_host_lie_about_count(host.host, 100);
    EXPECT_EQ(client.read_input(ctx, 1.0f).raw.events.size(), 64u);
    surface_host_lie_about_count(host.host, -1);
}

TEST(FrameSurfaceRoad, SendsAHintOnlyWhenItChangesAndBoundsItsWaits) {
    SurfaceHostFixture host;
    vst3_abi::FrameSurfaceDescriptor d;
    std::memcpy(&d, &host.descriptor, sizeof d);
    FrameSurfaceClient client(*copy_frame_surface_descriptor(&d));
    client.cursor(gui::CursorIcon::PointingHand);
    client.cursor(gui::CursorIcon::PointingHand);
    EXPECT_EQ(surface_host_hint_count(host.host), 1);
    EXPECT_EQ(surface_host_last_hint(host.host), 1);
    client.cursor(gui::CursorIcon::Grabbing);
    EXPECT_EQ(surface_host_last_hint(host.host), 6);
    EXPECT_EQ(surface_hint(gui::CursorIcon::ResizeNwSe), 0);
    EXPECT_EQ(surface_hint(gui::CursorIcon::ResizeVertical), 3);

    EXPECT_EQ(surface_wait_ms(std::chrono::microseconds(400)), 1u);
    EXPECT_EQ(surface_wait_ms(std::chrono::seconds(2)), 100u);
    EXPECT_EQ(surface_wait_ms(std::chrono::nanoseconds::max()), 100u);
    host.push(1);  // pending input: the wait returns at once
    client.wait(std::chrono::milliseconds(25));
    EXPECT_EQ(surface_host_last_wait(host.host), 25u);
}

// "perform 0 0.750000" → 0.75; other calls → none.
std::optional<double> performed(const std::string& call) {
    if (!call.starts_with("perform 0 ")) return std::nullopt;
    return std::stod(call.substr(10));
}

TEST(EditorSession, AVolumeDragReachesTheHostAsOneGestureOnItsThread) {
    SurfaceHostFixture host;  // outlives the view, whose editor thread calls it
    ViewFixture f;
    FakeFrame frame;
    ASSERT_EQ(f.view->setFrame(&frame), kResultOk);
    ASSERT_EQ(f.view->attached(host.parent(), "MorvekFrameSurface"), kResultOk);
    ASSERT_TRUE(next_frame(host));

    // Down the knob across three frames, released in a fourth.
    const gui::Vec2 knob = strip_points(kEditorWidth, kEditorHeight).level;
    ASSERT_TRUE(step(host, static_cast<int>(Kind::PointerMoved), 0, knob.x, knob.y));
    ASSERT_TRUE(step(host, static_cast<int>(Kind::PointerPressed), 0, knob.x, knob.y));
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(step(host, static_cast<int>(Kind::PointerMoved), 0, knob.x - 10.0f * i, knob.y));
    EXPECT_TRUE(f.handler.taken().empty());  // queued: nothing reaches the host from the editor's thread
    ASSERT_TRUE(step(host, static_cast<int>(Kind::PointerReleased), 0, knob.x - 30.0f, knob.y));
    frame.fire_timers();
    const auto calls = f.handler.taken();
    ASSERT_EQ(calls.size(), 5u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls.front(), "begin 0");
    EXPECT_EQ(calls.back(), "end 0");
    for (std::size_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(performed(calls[i])) << calls[i];
        EXPECT_LT(*performed(calls[i]), i == 1 ? 0.85 : *performed(calls[i - 1]));
    }

    // A step of the focused knob by key moves the level with no button down: the gesture begins
    // and ends in that frame; setFrame flushes it.
    host.push(static_cast<int>(Kind::KeyPressed), 0, static_cast<int>(vst3_abi::SurfaceKey::ArrowUp) + 1);
    host.push(static_cast<int>(Kind::KeyReleased), 0, static_cast<int>(vst3_abi::SurfaceKey::ArrowUp) + 1);
    ASSERT_TRUE(next_frame(host));
    ASSERT_TRUE(next_frame(host));
    ASSERT_EQ(f.view->setFrame(&frame), kResultOk);
    const auto more = f.handler.taken();
    ASSERT_EQ(more.size(), 8u) << ::testing::PrintToString(more);
    EXPECT_EQ(more[5], "begin 0");
    ASSERT_TRUE(performed(more[6]));
    EXPECT_NEAR(*performed(more[6]), *performed(calls[3]) + 0.025, 1e-5);
    EXPECT_EQ(more[7], "end 0");
    EXPECT_EQ(f.view->removed(), kResultOk);
}

TEST(EditorSession, AGestureOpenAtRemovedIsEnded) {
    SurfaceHostFixture host;  // outlives the view, whose editor thread calls it
    ViewFixture f;
    ASSERT_EQ(f.view->attached(host.parent(), "MorvekFrameSurface"), kResultOk);
    // The knob is pressed as a user would: after the first frame showed it, the pointer over it.
    // (A press the editor's first frame read would meet no knob laid out yet.)
    ASSERT_TRUE(next_frame(host));
    const gui::Vec2 knob = strip_points(kEditorWidth, kEditorHeight).level;
    ASSERT_TRUE(step(host, static_cast<int>(Kind::PointerMoved), 0, knob.x, knob.y));
    ASSERT_TRUE(step(host, static_cast<int>(Kind::PointerPressed), 0, knob.x, knob.y));
    ASSERT_TRUE(step(host, static_cast<int>(Kind::PointerMoved), 0, knob.x + 20.0f, knob.y));
    ASSERT_EQ(f.view->removed(), kResultOk);  // flushes after the thread ended the gesture
    const auto calls = f.handler.taken();
    ASSERT_EQ(calls.size(), 3u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls[0], "begin 0");
    EXPECT_TRUE(performed(calls[1]));
    EXPECT_EQ(calls[2], "end 0");
}

TEST(EditorSession, AnIdleEditorPresentsAboutThreeFramesASecond) {
    SurfaceHostFixture host;  // outlives the view, whose editor thread calls it
    ViewFixture f;
    ASSERT_EQ(f.view->attached(host.parent(), "MorvekFrameSurface"), kResultOk);
    ASSERT_TRUE(next_frame(host));
    ASSERT_TRUE(next_frame(host));  // past the first frame's own repaint
    const std::uint64_t start = surface_host_frames(host.host);
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(surface_host_wait_frames(host.host, start + 6, kPatience));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_GT(seconds, 1.2);  // 6 frames in about 2 s
    EXPECT_LT(seconds, 6.0);
    EXPECT_EQ(f.view->removed(), kResultOk);
}

}  // namespace
}  // namespace player_kit::vst
