// The host's side of an editor in tests: a plug frame that records resize requests and, when
// asked to, offers a run loop whose timers the test fires by hand; and the view of a quick
// instance with its handler.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "fake_handler.hpp"
#include "player_kit/vst/editor_view.hpp"
#include "player_kit/vst/embedded_player.hpp"
#include "surface_host.h"
#include "vst3_abi/frame_surface.hpp"
#include "vst3_abi/run_loop.hpp"
#include "vst_fixture.hpp"

namespace player_kit::vst::testing_support {

// The C host's structs cross to the C++ side as raw memory, through `parent()` or a memcpy, so a
// size that differs must stop the build before any field is read at a wrong offset.
static_assert(sizeof(SurfaceHostEvent) == sizeof(vst3_abi::SurfaceInputEvent));
static_assert(sizeof(SurfaceHostDescriptor) == sizeof(vst3_abi::FrameSurfaceDescriptor));

class FakeFrame final : public vst3_abi::IPlugFrame, public vst3_abi::IRunLoop {
public:
    // `timer_answer` is what `registerTimer` returns: any value but `kResultOk` makes a run loop
    // that is offered yet refuses each timer.
    explicit FakeFrame(bool offers_run_loop = true, vst3_abi::tresult timer_answer = vst3_abi::kResultOk)
        : offers_run_loop_(offers_run_loop), timer_answer_(timer_answer) {}

    // Answers for the run loop alone; even a query for `IPlugFrame` gets `kNoInterface`, with
    // `*obj` already nulled.
    vst3_abi::tresult queryInterface(const vst3_abi::TUID iid, void** obj) override {
        *obj = nullptr;
        if (offers_run_loop_ && vst3_abi::uid_equals(iid, vst3_abi::IRunLoop::iid)) {
            *obj = static_cast<vst3_abi::IRunLoop*>(this);
            // This reference belongs to the caller, so a view that forgets to release the run loop
            // leaves `references` above 1.
            ++references;
            return vst3_abi::kResultOk;
        }
        return vst3_abi::kNoInterface;
    }
    std::uint32_t addRef() override { return static_cast<std::uint32_t>(++references); }
    // Only counts and never deletes: tests keep the frame on the stack and check that the count is
    // back at 1.
    std::uint32_t release() override { return static_cast<std::uint32_t>(--references); }

    // Records the request without calling `onSize` in return, so the view gets no new size from
    // it.
    vst3_abi::tresult resizeView(vst3_abi::IPlugView*, vst3_abi::ViewRect* rect) override {
        resizes.push_back(*rect);
        return vst3_abi::kResultOk;
    }
    vst3_abi::tresult registerEventHandler(vst3_abi::IEventHandler*, std::int32_t) override {
        return vst3_abi::kNotImplemented;
    }
    vst3_abi::tresult unregisterEventHandler(vst3_abi::IEventHandler*) override { return vst3_abi::kNotImplemented; }
    vst3_abi::tresult registerTimer(vst3_abi::ITimerHandler* handler, std::uint64_t ms) override {
        // A refusal comes before `addRef`, so a refused handler is neither kept nor referenced
        // here.
        if (timer_answer_ != vst3_abi::kResultOk) return timer_answer_;
        handler->addRef();
        timers.push_back(handler);
        periods.push_back(ms);
        return vst3_abi::kResultOk;
    }
    vst3_abi::tresult unregisterTimer(vst3_abi::ITimerHandler* handler) override {
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (*it == handler) {
                (*it)->release();
                // Erasing invalidates `it`, which is why the loop returns right after instead of
                // stepping on.
                timers.erase(it);
                ++unregistered;
                return vst3_abi::kResultOk;
            }
        return vst3_abi::kInvalidArgument;
    }
    // Runs the handlers on the calling thread. A handler must not register or unregister here
    // while it runs, since that would change `timers` under the loop.
    void fire_timers() {
        for (auto* timer : timers) timer->onTimer();
    }

    int references = 1;
    std::vector<vst3_abi::ViewRect> resizes;
    std::vector<vst3_abi::ITimerHandler*> timers;
    // Grows with each accepted timer and is not trimmed by `unregisterTimer`, so indexes match
    // `timers` only until the first removal.
    std::vector<std::uint64_t> periods;
    int unregistered = 0;

private:
    bool offers_run_loop_;
    vst3_abi::tresult timer_answer_;
};

// Where the editor's transport strip draws its play button and level knob, in points, for an
// editor `width` by `height` points.
struct StripPoints {
    gui::Vec2 play;
    gui::Vec2 level;
};
// The factors must agree with the editor's own layout, or a press misses the control. For a strip
// from x 0 to 1000, `a` is 335 - 2 + 7 = 340 and `k` is 992 - 340 = 652, which puts the knob at x
// = 340 + 606.36 = 946.36, 10 points above the strip's centre.
inline StripPoints strip_points(float width, float height) {
    const gui::Rect strip = embedded_strip_rect({{0.0f, 0.0f}, {width, height}});
    const float a = strip.min.x + 0.335f * strip.width() - 2.0f + 7.0f;
    const float k = (strip.max.x - 8.0f) - a;
    const float top = strip.center().y - 34.0f;
    return {{a + 0.0765f * k, top + 24.5f}, {a + 0.93f * k, top + 24.0f}};
}

// A view of its own instance, released at the end of the test.
struct ViewFixture {
    InstanceFixture instance;
    FakeHandler handler;
    vst3_abi::IPlugView* view = nullptr;

    ViewFixture() {
        instance.controller()->setComponentHandler(&handler);
        view = instance.controller()->createView("editor");
        // Throws because gtest's ASSERT macros cannot be used in a constructor, and going on would
        // hand a null view to the test.
        if (view == nullptr) throw std::runtime_error("no view");
    }
    ~ViewFixture() {
        if (view) view->release();
    }
    PluginEditorView& editor() { return *static_cast<PluginEditorView*>(view); }
    vst3_abi::IPlugViewContentScaleSupport* scale() {
        void* out = nullptr;
        EXPECT_EQ(view->queryInterface(vst3_abi::IPlugViewContentScaleSupport::iid, &out), vst3_abi::kResultOk);
        auto* s = static_cast<vst3_abi::IPlugViewContentScaleSupport*>(out);
        // The query's reference is given back at once, so the pointer is borrowed and lasts only
        // as long as the fixture's own hold on the view.
        s->release();
        return s;
    }
};

// A C host and the descriptor that reaches it.
struct SurfaceHostFixture {
    SurfaceHost* host = surface_host_new();
    // Built from `host`, which must therefore stay declared above it.
    SurfaceHostDescriptor descriptor = surface_host_descriptor(host);
    ~SurfaceHostFixture() { surface_host_free(host); }
    void* parent() { return &descriptor; }
    void push(std::int32_t kind, std::int32_t arg = 0, std::int32_t value = 0, float x = 0, float y = 0,
              std::uint32_t modifiers = 0) {
        // The record's order differs from the parameters': `modifiers` comes third here but last
        // in the call.
        surface_host_push(host, SurfaceHostEvent{kind, arg, modifiers, value, x, y});
    }
    std::vector<std::uint32_t> last_frame(std::uint32_t& width, std::uint32_t& height) {
        // Room for 16,777,216 pixels, the most that `onSize` accepts, cut down afterwards to the
        // frame's real size. An empty vector means no frame was copied.
        std::vector<std::uint32_t> pixels(8192u * 2048u);
        if (!surface_host_last_frame(host, pixels.data(), pixels.size(), &width, &height)) return {};
        pixels.resize(static_cast<std::size_t>(width) * height);
        return pixels;
    }
};

}  // namespace player_kit::vst::testing_support
