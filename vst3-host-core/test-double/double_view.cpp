/*
 * Provides the double's editor view, which draws a plain colour in one of two ways. For an X11
 * parent it opens its own display connection, creates a child window and, if the switches ask for
 * it, registers a timer and a pipe with the host's run loop. For a frame surface it starts a
 * thread that presents pixels and reads input until told to stop. The host must call setFrame
 * before attached when the run loop is needed, since it is obtained from the frame. Size, frame
 * and X connection can be reached from more than one thread, so atomics and two mutexes guard
 * them.
 */
#include "double_view.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vst3_abi/frame_surface.hpp"
#include "vst3_abi/plug_view.hpp"
#include "vst3_abi/run_loop.hpp"
#include "vst3_host/test_double/view_switches.hpp"

namespace test_double_module {

namespace {

std::string thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

std::string rect_text(const ViewRect& r) {
    return std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom);
}

std::string number(float value) {
    // std::to_string prints six decimals, so 1.5 arrives as "1.500000" and is trimmed to "1.5".
    // The loop ends once the dot is gone, which keeps 10 from shrinking to "1".
    std::string text = std::to_string(value);
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
        const bool dot = text.back() == '.';
        text.pop_back();
        if (dot) break;
    }
    return text;
}

class View;

// Run-loop faces that live inside the view and share its reference count.
class TimerFace final : public ITimerHandler {
public:
    explicit TimerFace(View& owner) : owner_(owner) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    void onTimer() override;

private:
    View& owner_;
};

// Called by the run loop when the read end of the view's pipe has data, which on_timer puts there.
class DescriptorFace final : public IEventHandler {
public:
    explicit DescriptorFace(View& owner) : owner_(owner) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    void onFDIsSet(std::int32_t fd) override;

private:
    View& owner_;
};

// PluginObject supplies the reference count, and the two handler members forward to it, so a host
// holding only a handler still keeps the whole view alive.
class View final : PluginObject, public IPlugView, public IPlugViewContentScaleSupport {
public:
    explicit View(const recorder::ComponentSwitches& switches)
        : PluginObject(switches, "view"), view_(recorder::view_switches()) {
        // Without a configured size the defaults of 640 by 400 still shape the window and the
        // frames, while getSize reports that it has none.
        if (view_.size) {
            width_ = view_.size->first;
            height_ = view_.size->second;
        }
    }

    tresult queryInterface(const TUID iid, void** obj) override {
        void* face = nullptr;
        if (uid_equals(iid, FUnknown::iid) || uid_equals(iid, IPlugView::iid))
            face = static_cast<IPlugView*>(this);
        else if (uid_equals(iid, IPlugViewContentScaleSupport::iid) && view_.content_scale)
            face = static_cast<IPlugViewContentScaleSupport*>(this);
        return hand_out(obj, face);
    }
    std::uint32_t addRef() override { return add_reference(); }
    std::uint32_t release() override { return drop_reference(this); }

    tresult isPlatformTypeSupported(FIDString type) override {
        const std::string name = type ? type : "null";
        called(switches_, "view isPlatformTypeSupported(" + name + ")");
        // Each platform needs both its name and its switch. Comparing through std::string compares
        // the text, not the pointers.
        const bool known = (name == kPlatformTypeX11EmbedWindowID && view_.x11) ||
                           (name == vst3_abi::kFrameSurfacePlatformType && view_.frame_surface);
        return answer(switches_, "isPlatformTypeSupported", known ? kResultOk : kResultFalse);
    }

    tresult attached(void* parent, FIDString type) override {
        const std::string name = type ? type : "null";
        called(switches_, "view attached(" + name + ")");
        // The override is looked up before anything is created, so a forced failure leaves no
        // window, thread or registration behind. Its key has no "view" prefix, unlike the recorded
        // event.
        const tresult result = answer(switches_, "attached", kResultOk);
        if (result != kResultOk) return result;
        if (name == kPlatformTypeX11EmbedWindowID) return attach_x11(parent);
        if (name == vst3_abi::kFrameSurfacePlatformType) return attach_surface(parent);
        return kResultFalse;
    }

    tresult removed() override {
        called(switches_, "view removed");
        // Everything is torn down before answer is asked, so a forced failure or a throw still
        // leaves the view detached.
        stop_surface_thread();
        detach_x11();
        return answer(switches_, "removed", kResultOk);
    }

    tresult onWheel(float) override { return kResultOk; }
    tresult onKeyDown(char16_t, std::int16_t, std::int16_t) override { return kResultOk; }
    tresult onKeyUp(char16_t, std::int16_t, std::int16_t) override { return kResultOk; }

    tresult getSize(ViewRect* size) override {
        if (size == nullptr) return kInvalidArgument;
        if (!view_.size) return kResultFalse;
        const tresult result = answer(switches_, "getSize", kResultOk);
        // Reports the size from the switches, not the one last given to onSize.
        if (result == kResultOk) *size = {0, 0, view_.size->first, view_.size->second};
        return result;
    }

    tresult onSize(ViewRect* r) override {
        if (r == nullptr) return kInvalidArgument;
        called(switches_, "view onSize(" + rect_text(*r) + ")");
        // Stored atomically because the surface thread reads them; its next pass draws at the new
        // size.
        width_ = r->right - r->left;
        height_ = r->bottom - r->top;
        // Keeps detach_x11 from closing the connection between the check and the requests.
        std::lock_guard lock(x11_mutex_);
        if (connection_ != nullptr) {
            // X11 refuses a window with zero width or height, so an empty rectangle is raised to 1
            // by 1.
            const std::uint32_t size[] = {static_cast<std::uint32_t>(std::max(1, width_.load())),
                                          static_cast<std::uint32_t>(std::max(1, height_.load()))};
            xcb_configure_window(connection_, child_,
                                 XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            // xcb only queues requests; without the flush the resize could sit in the buffer.
            xcb_flush(connection_);
        }
        return kResultOk;
    }

    tresult onFocus(TBool state) override {
        called(switches_, "view onFocus(" + std::to_string(int{state}) + ")");
        return kResultOk;
    }

    tresult setFrame(IPlugFrame* frame) override {
        called(switches_, frame ? "view setFrame" : "view setFrame(null)");
        // The surface thread fetches the frame through frame(), so replacing it needs the same
        // lock.
        std::lock_guard lock(frame_mutex_);
        frame_ = ComPtr<IPlugFrame>::share(frame);
        return kResultOk;
    }

    tresult canResize() override { return kResultOk; }

    tresult checkSizeConstraint(ViewRect* rect) override {
        if (rect == nullptr) return kInvalidArgument;
        called(switches_, "view checkSizeConstraint(" + rect_text(*rect) + ")");
        return kResultOk;
    }

    tresult setContentScaleFactor(float factor) override {
        called(switches_, "view setContentScaleFactor(" + number(factor) + ")");
        return kResultOk;
    }

    void on_timer() {
        recorder::observe_view_thread(true, thread_name());
        // The byte makes the pipe readable, which leads the run loop to call on_descriptor. In
        // surface mode the pipe is never opened and this is skipped.
        if (pipe_[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] auto written = ::write(pipe_[1], &byte, 1);
        }
        follow_resize_cue();
    }

    void on_descriptor(std::int32_t fd) {
        recorder::observe_view_thread(false, thread_name());
        char drain[64];
        // Ends when the pipe is empty, because its read end is non-blocking; a blocking one would
        // hang the run loop here.
        while (::read(fd, drain, sizeof drain) > 0) {
        }
    }

private:
    friend class PluginObject;
    ~View() {
        stop_surface_thread();
        detach_x11();
    }

    ComPtr<IPlugFrame> frame() {
        std::lock_guard lock(frame_mutex_);
        // Returns a copy, so the caller's reference keeps the frame alive after the lock is
        // released.
        return frame_;
    }

    void follow_resize_cue() {
        auto cue = recorder::take_view_resize_cue();
        if (!cue) return;
        if (auto f = frame()) {
            ViewRect rect{0, 0, cue->first, cue->second};
            // Called with no lock held, so the host may call back into onSize or setFrame from
            // inside resizeView. It runs on the timer's thread or on the surface thread.
            f->resizeView(this, &rect);
        }
    }

    tresult attach_x11(void* parent) {
        ComPtr<IRunLoop> loop;
        if (auto f = frame()) {
            void* face = nullptr;
            if (f->queryInterface(IRunLoop::iid, &face) == kResultOk)
                loop = ComPtr<IRunLoop>::adopt(static_cast<IRunLoop*>(face));
        }
        // A run loop is required even when the switches register nothing with it.
        if (!loop) {
            recorder::observe_view([](auto& seen) { seen.attached_without_run_loop = true; });
            return kResultFalse;
        }
        // The parent is a window id carried in a pointer, not an address to follow.
        if (!make_child_window(static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(parent))))
            return kResultFalse;
        // If the pipe cannot be made, the view stays attached without timer or descriptor.
        // run_loop_ is set only after both registrations, so a set run_loop_ tells detach_x11
        // there is something to undo.
        if (view_.run_loop_users && ::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) == 0) {
            loop->registerEventHandler(&descriptors_, pipe_[0]);
            loop->registerTimer(&timer_, 16);
            run_loop_ = std::move(loop);
        }
        return kResultOk;
    }

    bool make_child_window(xcb_window_t parent) {
        std::lock_guard lock(x11_mutex_);
        connection_ = xcb_connect(nullptr, nullptr);
        // xcb_connect returns an object even on failure, so the error is tested this way and the
        // object must still be disconnected.
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            recorder::observe_view([](auto& seen) { seen.child_window_error = "no X connection"; });
            return false;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        child_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {view_.colour};
        // The checked form, with xcb_request_check below, waits for the server's verdict, so a bad
        // parent id is reported here and not as a later event.
        auto cookie = xcb_create_window_checked(
            connection_, XCB_COPY_FROM_PARENT, child_, parent, 0, 0,
            static_cast<std::uint16_t>(std::max(1, width_.load())),
            static_cast<std::uint16_t>(std::max(1, height_.load())), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            std::free(error);
            xcb_disconnect(connection_);
            connection_ = nullptr;
            recorder::observe_view([](auto& seen) { seen.child_window_error = "create failed"; });
            return false;
        }
        xcb_map_window(connection_, child_);
        xcb_flush(connection_);
        return true;
    }

    // Can be called repeatedly, as removed() and then the destructor do: each resource is marked
    // as gone once it has been released.
    void detach_x11() {
        if (run_loop_) {
            // Unregistering comes before the pipe is closed, so the run loop never watches a
            // descriptor number that is closed or reused.
            run_loop_->unregisterTimer(&timer_);
            run_loop_->unregisterEventHandler(&descriptors_);
            run_loop_.reset();
        }
        for (int& end : pipe_)
            if (end >= 0) ::close(std::exchange(end, -1));
        std::lock_guard lock(x11_mutex_);
        if (connection_ != nullptr) {
            xcb_destroy_window(connection_, child_);
            xcb_flush(connection_);
            xcb_disconnect(std::exchange(connection_, nullptr));
        }
    }

    tresult attach_surface(void* parent) {
        auto* descriptor = static_cast<const vst3_abi::FrameSurfaceDescriptor*>(parent);
        // Version and size must both match before any other field is used, since a different
        // layout would put the function pointers elsewhere.
        if (descriptor == nullptr || descriptor->version != vst3_abi::kFrameSurfaceVersion ||
            descriptor->size != sizeof(vst3_abi::FrameSurfaceDescriptor))
            return kInvalidArgument;
        // A copy, so the host's descriptor need not outlive this call, though the context it
        // points to must.
        surface_ = *descriptor;
        if (view_.surface_timer) {
            if (auto f = frame()) {
                void* face = nullptr;
                if (f->queryInterface(IRunLoop::iid, &face) == kResultOk) {
                    run_loop_ = ComPtr<IRunLoop>::adopt(static_cast<IRunLoop*>(face));
                    run_loop_->registerTimer(&timer_, 10);
                }
            }
        }
        // An earlier stop leaves the flag true, so it is cleared before the thread starts;
        // otherwise the loop would end at once.
        stop_ = false;
        // Assigning over a thread that is still joinable terminates the process, so removed() must
        // come between two surface attachments.
        surface_thread_ = std::thread([this] { run_surface(); });
        return kResultOk;
    }

    void run_surface() {
        pthread_setname_np(pthread_self(), "double-surface");
        std::vector<std::uint32_t> pixels;
        vst3_abi::SurfaceInputEvent events[32];
        while (!stop_.load()) {
            follow_resize_cue();
            // Width and height are read once per pass, so the buffer and the size passed with it
            // agree even if onSize runs meanwhile.
            const auto w = static_cast<std::uint32_t>(std::max(1, width_.load()));
            const auto h = static_cast<std::uint32_t>(std::max(1, height_.load()));
            if (view_.presents) {
                // The top byte is forced to FF: a colour of 0x336699 becomes 0xFF336699. Widening
                // w first makes the product a size_t.
                pixels.assign(std::size_t{w} * h, 0xFF000000u | view_.colour);
                surface_.present_frame(surface_.context, pixels.data(), w, h);
                recorder::observe_view([](auto& seen) { ++seen.frames_presented; });
            }
            surface_.set_hint(surface_.context, view_.hint);
            const std::uint32_t n =
                view_.reads_input ? surface_.read_input_events(surface_.context, events, 32) : 0;
            for (std::uint32_t i = 0; i < n; ++i) {
                const auto& e = events[i];
                recorder::record("view read " + std::to_string(e.kind) + " " +
                                 std::to_string(e.arg) + " " + std::to_string(e.modifiers) + " " +
                                 std::to_string(e.value) + " " + number(e.x) + " " + number(e.y));
            }
            // Paces the loop. stop_ is not looked at again until this returns, so
            // stop_surface_thread waits for it as well.
            surface_.wait_for_input(surface_.context, 16);
        }
    }

    void stop_surface_thread() {
        // The flag has to be set before the join, or the join would never return. A second call
        // finds nothing to join. It must not run on the surface thread, which cannot join itself.
        stop_ = true;
        if (surface_thread_.joinable()) surface_thread_.join();
    }

    const recorder::ViewSwitches view_;
    std::atomic<std::int32_t> width_{640};
    std::atomic<std::int32_t> height_{400};
    std::mutex frame_mutex_;
    ComPtr<IPlugFrame> frame_;
    TimerFace timer_{*this};
    DescriptorFace descriptors_{*this};
    ComPtr<IRunLoop> run_loop_;
    // Read end first, write end second; -1 marks an end that is not open.
    int pipe_[2] = {-1, -1};
    std::mutex x11_mutex_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t child_ = 0;
    vst3_abi::FrameSurfaceDescriptor surface_{};
    std::atomic<bool> stop_{false};
    std::thread surface_thread_;
};

tresult TimerFace::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // FUnknown is answered with the handler itself, not with the view, so the handler has an
    // identity of its own despite the shared count.
    if (!uid_equals(iid, FUnknown::iid) && !uid_equals(iid, ITimerHandler::iid)) return kNoInterface;
    addRef();
    *obj = this;
    return kResultOk;
}
std::uint32_t TimerFace::addRef() { return owner_.addRef(); }
std::uint32_t TimerFace::release() { return owner_.release(); }
void TimerFace::onTimer() { owner_.on_timer(); }

tresult DescriptorFace::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (!uid_equals(iid, FUnknown::iid) && !uid_equals(iid, IEventHandler::iid)) return kNoInterface;
    addRef();
    *obj = this;
    return kResultOk;
}
std::uint32_t DescriptorFace::addRef() { return owner_.addRef(); }
std::uint32_t DescriptorFace::release() { return owner_.release(); }
void DescriptorFace::onFDIsSet(std::int32_t fd) { owner_.on_descriptor(fd); }

}  // namespace

// The view is born with one reference, which passes to the caller.
IPlugView* new_double_view(const recorder::ComponentSwitches& switches) {
    return static_cast<IPlugView*>(new View(switches));
}

}  // namespace test_double_module
