// Both plug frames: the one resize rule, the run-loop timers of the embedded editor's frame, and
// the window frame's run loop with its timers and descriptors.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vst3_host/com/editor_window_frame.hpp"
#include "vst3_host/com/frame_surface.hpp"

namespace {

using namespace vst3_host;
using namespace vst3_abi;

// A view that only records the rects onSize receives.
class SizeView final : public IPlugView {
public:
    tresult queryInterface(const TUID, void**) override { return kNoInterface; }
    // Fixed counts are enough because the tests keep the view on the stack, and release never
    // deletes it.
    std::uint32_t addRef() override { return 2; }
    std::uint32_t release() override { return 1; }
    tresult isPlatformTypeSupported(FIDString) override { return kResultFalse; }
    tresult attached(void*, FIDString) override { return kResultOk; }
    tresult removed() override { return kResultOk; }
    tresult onWheel(float) override { return kResultOk; }
    tresult onKeyDown(char16_t, std::int16_t, std::int16_t) override { return kResultOk; }
    tresult onKeyUp(char16_t, std::int16_t, std::int16_t) override { return kResultOk; }
    tresult getSize(ViewRect*) override { return kResultFalse; }
    // Copies the rect, since the pointer may refer to a local of the caller that is gone when the
    // test looks.
    tresult onSize(ViewRect* r) override {
        sizes.push_back(*r);
        return kResultOk;
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame*) override { return kResultOk; }
    tresult canResize() override { return kResultOk; }
    tresult checkSizeConstraint(ViewRect*) override { return kResultOk; }

    std::vector<ViewRect> sizes;
};

// A timer and descriptor handler that counts its references and calls, and may run an action.
class Handler final : public ITimerHandler, public IEventHandler {
public:
    tresult queryInterface(const TUID, void**) override { return kNoInterface; }
    // The count starts at 1 for the test itself, so 2 means that a frame holds one reference.
    // Handlers live on the stack and release only counts, which lets a test read the number after
    // the frame has let go.
    std::uint32_t addRef() override { return static_cast<std::uint32_t>(++references); }
    std::uint32_t release() override { return static_cast<std::uint32_t>(--references); }
    void onTimer() override {
        // Counted before the action runs, so a handler that unregisters itself or closes the frame
        // still shows this call.
        ++timer_calls;
        if (action) action();
    }
    void onFDIsSet(std::int32_t fd) override { descriptors.push_back(fd); }

    std::atomic<int> references{1};
    int timer_calls = 0;
    std::vector<std::int32_t> descriptors;
    std::function<void()> action;
};

struct Requests {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    // The returned callback captures `this`, so the object must outlive the frame that stores it.
    // Tests declare it before the frame for that reason.
    ResizeCallback callback() {
        return [this](std::uint32_t w, std::uint32_t h) { seen.emplace_back(w, h); };
    }
};

TEST(PlugFrame, ResizeSendsTheSizeAndResizesTheView) {
    struct Case {
        ViewRect rect;
        std::uint32_t width, height;
    };
    // Width is right minus left and height bottom minus top, held to at least 1. For {10, 0, 5,
    // 50} the width is -5 and becomes 1. In the last case the difference is 4294967295, which does
    // not fit a signed 32-bit value and is held at INT32_MAX.
    const Case cases[] = {
        {{0, 0, 800, 600}, 800, 600},
        {{10, 0, 5, 50}, 1, 50},  // left past right: width 1
        {{0, 20, 30, 20}, 30, 1},
        {{INT32_MIN, 0, INT32_MAX, 1}, INT32_MAX, 1},  // saturates instead of wrapping
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rect.right);
        Requests requests;
        auto frame = new_frame_surface(requests.callback());
        SizeView view;
        ViewRect rect = c.rect;
        EXPECT_EQ(frame->resizeView(&view, &rect), kResultOk);
        EXPECT_EQ(requests.seen, (decltype(requests.seen){{c.width, c.height}}));
        ASSERT_EQ(view.sizes.size(), 1u);
        // The view receives the size moved to the origin, not the rect it asked with: {10, 0, 5,
        // 50} arrives as {0, 0, 1, 50}.
        EXPECT_EQ(view.sizes[0], (ViewRect{0, 0, static_cast<std::int32_t>(c.width),
                                           static_cast<std::int32_t>(c.height)}));
    }
}

TEST(PlugFrame, AfterDetachOnlyTheViewIsResized) {
    Requests requests;
    auto frame = new_editor_window_frame(requests.callback());
    // Detaching goes through the shared state and leaves the frame object alive, so a plug-in that
    // still holds it can go on calling it.
    detach_frame_surface(frame->state());
    SizeView view;
    ViewRect rect{0, 0, 800, 600};
    EXPECT_EQ(frame->resizeView(&view, &rect), kResultOk);
    EXPECT_TRUE(requests.seen.empty());
    EXPECT_EQ(view.sizes, (std::vector<ViewRect>{{0, 0, 800, 600}}));
    // A missing rect is still refused after the detach, when no callback is left to call.
    EXPECT_EQ(frame->resizeView(&view, nullptr), kInvalidArgument);
}

TEST(PlugFrame, AFailingCallbackIsDroppedForGood) {
    int calls = 0;
    auto frame = new_frame_surface([&](std::uint32_t, std::uint32_t) {
        ++calls;
        throw std::runtime_error("broken");
    });
    SizeView view;
    ViewRect rect{0, 0, 100, 100};
    // The exception must not cross the plug-in interface, so it becomes an error status. The view
    // keeps its size, because the host did not take the new one.
    EXPECT_EQ(frame->resizeView(&view, &rect), kInternalError);
    EXPECT_TRUE(view.sizes.empty());
    // With the callback gone the same request succeeds and reaches the view, just as after a
    // detach.
    EXPECT_EQ(frame->resizeView(&view, &rect), kResultOk);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(view.sizes.size(), 1u);
}

TEST(PlugFrame, AResizeFromInsideTheCallbackOnlyResizesTheView) {
    SizeView view;
    // Declared before the callback because the lambda captures it by reference and uses it only
    // once the assignment below is done.
    ComPtr<FrameSurface> frame;
    int calls = 0;
    frame = new_frame_surface([&](std::uint32_t, std::uint32_t) {
        ++calls;
        ViewRect inner{0, 0, 10, 10};
        // Arrives while the callback is running. Calling the callback again here would recurse
        // without end, so this request goes straight to the view.
        frame->resizeView(&view, &inner);
    });
    ViewRect rect{0, 0, 500, 400};
    EXPECT_EQ(frame->resizeView(&view, &rect), kResultOk);
    EXPECT_EQ(calls, 1);
    // The inner resize finishes before the outer one passes its size on, hence 10 by 10 first and
    // the outer size as the final one.
    EXPECT_EQ(view.sizes, (std::vector<ViewRect>{{0, 0, 10, 10}, {0, 0, 500, 400}}));
    frame->resizeView(&view, &rect);
    EXPECT_EQ(calls, 2);  // and the callback came back afterwards
}

TEST(FrameSurface, AnswersBothInterfacesAndRefusesEventHandlers) {
    auto frame = new_frame_surface({});
    IPlugFrame* plug = frame.get();
    void* loop = nullptr;
    // A successful query adds a reference. The two releases below balance this one and the query
    // for FUnknown.
    ASSERT_EQ(plug->queryInterface(IRunLoop::iid, &loop), kResultOk);
    // The frame has two interface bases at different addresses. The void pointer must be the
    // address of the requested base, or calls through it would use the wrong function table.
    EXPECT_EQ(loop, static_cast<IRunLoop*>(frame.get()));
    void* unknown = nullptr;
    // Asking for FUnknown through either interface has to give one and the same pointer, since COM
    // clients compare it to tell objects apart.
    ASSERT_EQ(static_cast<IRunLoop*>(loop)->queryInterface(FUnknown::iid, &unknown), kResultOk);
    EXPECT_EQ(unknown, static_cast<IPlugFrame*>(frame.get()));
    static_cast<IRunLoop*>(loop)->release();
    frame->release();

    Handler handler;
    EXPECT_EQ(frame->registerEventHandler(&handler, 3), kNotImplemented);
    EXPECT_EQ(frame->unregisterEventHandler(&handler), kNotImplemented);
    // A refused registration must not keep a reference, because nobody would ever release it.
    EXPECT_EQ(handler.references, 1);
}

TEST(FrameSurface, TimersAreClampedAndKeptOncePerHandler) {
    auto frame = new_frame_surface({});
    Handler a, b;
    // Intervals are held between 16 and 250 ms: 5 becomes 16 here and 1000 becomes 250 below. With
    // a single timer the run loop's period is that timer's interval.
    EXPECT_EQ(frame->registerTimer(&a, 5), kResultOk);
    EXPECT_EQ(run_loop_timer_period(*frame), 16u);
    EXPECT_EQ(frame->unregisterTimer(&a), kResultOk);
    EXPECT_EQ(frame->registerTimer(&b, 1000), kResultOk);
    EXPECT_EQ(run_loop_timer_period(*frame), 250u);
    // Registering the same handler again replaces its interval and adds neither an entry nor a
    // reference.
    EXPECT_EQ(frame->registerTimer(&b, 40), kResultOk);
    EXPECT_EQ(run_loop_timer_period(*frame), 40u);
    EXPECT_EQ(b.references, 2);  // one entry, one reference
    EXPECT_EQ(frame->registerTimer(nullptr, 40), kInvalidArgument);
    EXPECT_EQ(frame->unregisterTimer(nullptr), kInvalidArgument);
    // Succeeds without a matching entry and leaves the count alone; a release here would drop a
    // reference the frame no longer holds.
    EXPECT_EQ(frame->unregisterTimer(&a), kResultOk);  // never registered now
    EXPECT_EQ(a.references, 1);
    fire_run_loop_timers(*frame);
    EXPECT_EQ(b.timer_calls, 1);
    clear_run_loop_timers(*frame);
    EXPECT_EQ(b.references, 1);
    EXPECT_FALSE(has_run_loop_timers(*frame));
}

TEST(FrameSurface, AHandlerUnregisteringAnotherStopsItInTheSameRound) {
    auto frame = new_frame_surface({});
    Handler first, second, third;
    first.action = [&] { frame->unregisterTimer(&second); };
    third.action = [&] { frame->unregisterTimer(&third); };  // itself, from inside onTimer
    // Timers fire in the order of registration, so `first` acts before the turn of `second` comes.
    for (Handler* h : {&first, &second, &third}) frame->registerTimer(h, 16);
    fire_run_loop_timers(*frame);
    EXPECT_EQ(first.timer_calls, 1);
    EXPECT_EQ(second.timer_calls, 0);
    EXPECT_EQ(third.timer_calls, 1);
    // Both references are given back by the end of the round. `third` was removed while its own
    // onTimer was still running, so the loop must cope with its current entry going away.
    EXPECT_EQ(second.references, 1);
    EXPECT_EQ(third.references, 1);
    fire_run_loop_timers(*frame);
    EXPECT_EQ(first.timer_calls, 2);
    EXPECT_EQ(third.timer_calls, 1);
}

TEST(FrameSurface, DetachedFrameRefusesTimersAndFiresNothing) {
    auto frame = new_frame_surface({});
    Handler early, late;
    frame->registerTimer(&early, 20);
    // Detaches the frame from inside a round, as happens when a timer handler closes its editor.
    early.action = [&] { detach_frame_surface(frame->state()); };
    Handler after;
    frame->registerTimer(&after, 20);
    fire_run_loop_timers(*frame);
    EXPECT_EQ(early.timer_calls, 1);
    EXPECT_EQ(after.timer_calls, 0);  // closed during the round: the rest do not fire
    // A late registration is answered with "false" rather than an error, and the handler is not
    // referenced.
    EXPECT_EQ(frame->registerTimer(&late, 20), kResultFalse);
    EXPECT_EQ(late.references, 1);
    EXPECT_EQ(run_loop_timer_period(*frame), std::nullopt);
    EXPECT_FALSE(has_run_loop_timers(*frame));
    // The counts are checked only after this clear, so the test does not depend on whether the
    // detach already released the handlers.
    clear_run_loop_timers(*frame);
    EXPECT_EQ(early.references, 1);
    EXPECT_EQ(after.references, 1);
}

TEST(FrameSurface, ReleasingTheLastReferenceReleasesTheHandlers) {
    // Declared before the frame so that it is still there when the frame releases it.
    Handler handler;
    auto frame = new_frame_surface({});
    frame->registerTimer(&handler, 16);
    EXPECT_EQ(handler.references, 2);
    frame.reset();
    EXPECT_EQ(handler.references, 1);
}

TEST(EditorWindowFrame, IsAPlugFrameWithARunLoop) {
    auto frame = new_editor_window_frame({});
    void* loop = nullptr;
    // The same rule as for the embedded frame: the query returns the address of the run-loop base
    // and adds a reference, which the release below gives back.
    ASSERT_EQ(static_cast<IPlugFrame*>(frame.get())->queryInterface(IRunLoop::iid, &loop),
              kResultOk);
    EXPECT_EQ(loop, static_cast<IRunLoop*>(frame.get()));
    frame->release();
}

TEST(EditorWindowFrame, TimersFireByTheirOwnIntervals) {
    auto frame = new_editor_window_frame({});
    Handler fast, slow;
    frame->registerTimer(&fast, 1);    // 16 ms
    frame->registerTimer(&slow, 900);  // 250 ms
    // Taken after both registrations, so each timer has already waited at least the simulated
    // time.
    const auto start = EditorWindowFrame::Clock::now();
    using std::chrono::milliseconds;
    // Passes made-up times instead of sleeping. The loop includes 500, which is when the 250 ms
    // timer comes due for the second time.
    for (int ms = 0; ms <= 500; ms += 4) frame->fire_due_timers(start + milliseconds(ms));
    // 16 ms steps from the registration (which came just before `start`) over 500 ms.
    EXPECT_GE(fast.timer_calls, 28);
    // 500 / 16 is about 31; the range leaves room for the real time that passes between
    // registration and `start`.
    EXPECT_LE(fast.timer_calls, 32);
    EXPECT_EQ(slow.timer_calls, 2);
    frame->release_run_loop();
    EXPECT_EQ(fast.references, 1);
}

TEST(EditorWindowFrame, DescriptorsCallTheirHandlersAndInvalidOnesLeave) {
    auto frame = new_editor_window_frame({});
    Handler a, b;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(frame->registerEventHandler(&a, fds[0]), kResultOk);
    EXPECT_EQ(frame->registerEventHandler(&a, fds[0]), kResultOk);  // kept once
    EXPECT_EQ(frame->registerEventHandler(&b, fds[0]), kResultOk);
    // Registration refuses only negative numbers. Whether 99 is open is not examined until an
    // event for it is dispatched.
    EXPECT_EQ(frame->registerEventHandler(&b, 99), kResultOk);
    EXPECT_EQ(frame->registerEventHandler(nullptr, 3), kInvalidArgument);
    EXPECT_EQ(frame->registerEventHandler(&a, -1), kInvalidArgument);
    // A descriptor is listed once however many handlers watch it: two are registered on the pipe
    // here.
    EXPECT_EQ(frame->watched_descriptors(), (std::vector<std::int32_t>{fds[0], 99}));

    frame->dispatch_descriptor(fds[0], POLLIN);
    // With no event bits set no handler runs, so the lists below still hold a single entry each.
    frame->dispatch_descriptor(fds[0], 0);  // nothing happened on it
    EXPECT_EQ(a.descriptors, (std::vector<std::int32_t>{fds[0]}));
    EXPECT_EQ(b.descriptors, (std::vector<std::int32_t>{fds[0]}));
    // POLLNVAL says that the descriptor is not open. Its entry is removed, since poll would report
    // it at once every time and the loop would spin.
    frame->dispatch_descriptor(99, POLLNVAL);
    EXPECT_EQ(frame->watched_descriptors(), (std::vector<std::int32_t>{fds[0]}));
    // One reference is the test's own and one belongs to the pipe entry; the one for 99 went with
    // its entry.
    EXPECT_EQ(b.references, 2);

    // Removal needs only the handler, not the descriptor, and leaves the other handler on the
    // pipe.
    EXPECT_EQ(frame->unregisterEventHandler(&b), kResultOk);
    EXPECT_EQ(b.references, 1);
    detach_frame_surface(frame->state());
    EXPECT_EQ(frame->registerEventHandler(&b, fds[0]), kResultFalse);
    // Gives back the reference still held for `a`, which was never unregistered.
    frame->release_run_loop();
    EXPECT_EQ(a.references, 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
