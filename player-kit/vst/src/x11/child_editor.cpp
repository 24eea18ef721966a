/*
 * Runs the editor in an X11 child window, driven by the host's run loop. open_child_editor opens
 * the window, builds a core shared with two handlers and registers them, one for the window's
 * connection and one for a timer. A tick drains window events, gathers input and steps a frame;
 * the connection handler drains events in between and notices when the server is gone. The session
 * passes size, scale and focus into the core under its mutex. Closing unregisters the handlers and
 * tears everything down, but waits for the frame to end if it was called from inside one.
 */
#include "player_kit/vst/x11/child_editor.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>

#include "player_kit/vst/entry_guard.hpp"
#include "player_kit/vst/reference_count.hpp"

namespace player_kit::vst::x11 {

using vst3_abi::ComPtr;
using vst3_abi::tresult;

// What the session and its two run-loop handlers share. The host may hold a handler past the
// session's close, so the handlers reach the core only weakly and do nothing once it is closed.
struct ChildEditorCore {
    // Recursive: a host may answer the edits a frame sends with a view call (onSize, removed) on
    // the same thread, inside the tick.
    std::recursive_mutex mutex;
    std::thread::id ticking;  // the thread inside the frame step, if any
    // Set by close() when it is called from inside the frame step; run_tick then does the
    // teardown.
    bool close_pending = false;
    std::vector<ComPtr<vst3_abi::FUnknown>> kept;  // handlers let go of once the tick is over
    std::unique_ptr<ChildWindow> window;
    std::unique_ptr<EditorFrameState> state;
    ComPtr<vst3_abi::IRunLoop> run_loop;  // for dropping the descriptor when the server goes
    // Not owned: the session's events_ holds the reference, and the pointer serves only to name
    // the handler when it is unregistered.
    vst3_abi::IEventHandler* events = nullptr;
    bool events_registered = false;
    std::uint64_t frames = 0;
    bool frame_sent = false;  // the last frame made reached the window
};

namespace {

// A sink lives for one tick, but it records success in the core's frame_sent by reference, so the
// next tick knows whether the window holds the previous frame.
class WindowSink final : public EditorFrameSink {
public:
    WindowSink(ChildWindow& window, bool& sent) : window_(window), whole_(sent) {}
    void present(std::span<const std::uint32_t> pixels, std::uint32_t, std::uint32_t) override {
        whole_ = window_.present(pixels).has_value();  // a frame of a size the window no longer has is dropped
    }
    // The rows alone only after the frame before went up whole: a dropped frame's changes would
    // otherwise never reach the window.
    void present_rows(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height,
                      std::uint32_t first_row, std::uint32_t end_row) override {
        if (!whole_) return present(pixels, width, height);
        whole_ = window_.present_rows(pixels, first_row, end_row).has_value();
    }
    void cursor(gui::CursorIcon) override {}

private:
    ChildWindow& window_;
    bool& whole_;
};

// A tick skipped while a view call holds the core; the next one comes 16 ms later.
void run_tick(ChildEditorCore& core) {
    std::unique_lock lock(core.mutex, std::try_to_lock);
    if (!lock || !core.window || !core.state) return;
    (void)core.window->drain_events();
    auto raw = core.window->gather_input(core.state->scale);
    if (!raw) return;
    const auto [w, h] = core.window->size();
    // The size is taken from the window on every tick, as it may have changed without a resize
    // message, and a zero side is raised to 1.
    core.state->width = std::max<std::uint32_t>(w, 1);
    core.state->height = std::max<std::uint32_t>(h, 1);
    WindowSink sink(*core.window, core.frame_sent);
    // Set only around the frame step and with the mutex held. close() compares it with its own
    // thread to tell that it was called from inside the frame.
    core.ticking = std::this_thread::get_id();
    FrameStep step = FrameStep::NotDue;
    try {
        step = run_editor_frame(*core.state, std::move(*raw), false, sink, false);
    } catch (...) {
        // Without this, a later close() on the same thread would believe it was inside a frame and
        // leave the window open for a tick that never comes.
        core.ticking = {};
        throw;
    }
    core.ticking = {};
    if (step == FrameStep::Made) ++core.frames;
    if (core.close_pending) {
        // Closed from inside the frame: the window and the state go now that nothing uses them.
        if (core.state->link) core.state->link->finish_pending_edit();
        // The state goes before the window, the same order as in close().
        core.state.reset();
        core.window.reset();
    }
}

void read_events(ChildEditorCore& core) {
    std::unique_lock lock(core.mutex, std::try_to_lock);
    if (!lock || !core.window) return;
    const auto alive = core.window->drain_events();
    if (alive && *alive) return;
    // The server is gone: its descriptor would stay readable forever.
    if (alive && core.events_registered && core.run_loop) {
        // Cleared before the call into the host, so close() does not unregister the same handler a
        // second time.
        core.events_registered = false;
        core.run_loop->unregisterEventHandler(core.events);
    }
}

// One run-loop face: its own count, reaching the core weakly, every call catching everything.
template <typename Interface>
class Handler : public Interface {
public:
    explicit Handler(std::weak_ptr<ChildEditorCore> core) : core_(std::move(core)) {}
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    tresult queryInterface(const vst3_abi::TUID iid, void** obj) noexcept override {
        if (obj == nullptr) return vst3_abi::kInvalidArgument;
        *obj = nullptr;
        if (iid == nullptr) return vst3_abi::kInvalidArgument;
        if (!vst3_abi::uid_equals(iid, vst3_abi::FUnknown::iid) && !vst3_abi::uid_equals(iid, Interface::iid))
            return vst3_abi::kNoInterface;
        add_reference(references_);
        *obj = static_cast<Interface*>(this);
        return vst3_abi::kResultOk;
    }
    std::uint32_t addRef() noexcept override { return reported_count(add_reference(references_)); }
    std::uint32_t release() noexcept override {
        const std::int64_t now = drop_reference(references_);
        // The last release may come from the host long after the session closed; the handler then
        // frees itself.
        if (now == 0) delete this;
        return now < 0 ? 0 : reported_count(now);
    }

protected:
    // Protected, so outside code cannot delete a handler and has to go through release().
    virtual ~Handler() = default;
    void run(void (*step)(ChildEditorCore&)) noexcept {
        try {
            // The lock fails once the core is gone, which turns a late call into nothing. While
            // the step runs it keeps the core alive, even if the step closes the session.
            if (auto core = core_.lock()) step(*core);
        } catch (...) {
        }
    }

private:
    // Starts at 1 for the creator, and open_child_editor takes that reference over with adopt.
    std::atomic<std::int64_t> references_{1};
    std::weak_ptr<ChildEditorCore> core_;
};

class TickHandler final : public Handler<vst3_abi::ITimerHandler> {
public:
    using Handler::Handler;
    void onTimer() noexcept override { run(run_tick); }
};

class EventsHandler final : public Handler<vst3_abi::IEventHandler> {
public:
    using Handler::Handler;
    void onFDIsSet(std::int32_t) noexcept override { run(read_events); }
};

ComPtr<vst3_abi::IRunLoop> run_loop_of(vst3_abi::IPlugFrame* frame) {
    if (frame == nullptr) return {};
    void* raw = nullptr;
    if (frame->queryInterface(vst3_abi::IRunLoop::iid, &raw) != vst3_abi::kResultOk || raw == nullptr) return {};
    // The query already added a reference, so it is adopted; sharing it would add a second one
    // that nobody releases.
    return ComPtr<vst3_abi::IRunLoop>::adopt(static_cast<vst3_abi::IRunLoop*>(raw));
}

}  // namespace

ChildEditorSession::ChildEditorSession(std::shared_ptr<ChildEditorCore> core, ComPtr<vst3_abi::IRunLoop> run_loop,
                                       ComPtr<vst3_abi::ITimerHandler> timer, ComPtr<vst3_abi::IEventHandler> events)
    : core_(std::move(core)), run_loop_(std::move(run_loop)), timer_(std::move(timer)), events_(std::move(events)) {}

ChildEditorSession::~ChildEditorSession() { close(); }

bool ChildEditorSession::offer(SessionMessage message) {
    // closed_ is tested first because a closed session no longer has a window or state to change.
    if (closed_ || !session_message_valid(message)) return false;
    std::lock_guard lock(core_->mutex);
    if (!core_->window || !core_->state) return false;
    EditorFrameState& state = *core_->state;
    if (const auto* resize = std::get_if<ResizeMessage>(&message)) {
        (void)core_->window->resize(resize->width, resize->height);
        state.width = std::max<std::uint32_t>(resize->width, 1);
        state.height = std::max<std::uint32_t>(resize->height, 1);
    } else if (const auto* scale = std::get_if<ScaleMessage>(&message)) {
        state.scale = clamp_editor_scale(scale->scale);
    } else if (const auto* focus = std::get_if<FocusMessage>(&message)) {
        state.focused = focus->focused;
    } else {
        // Other valid messages count as taken but change nothing here, so they ask for no repaint.
        return true;
    }
    // Makes a repaint due now, so the next tick shows the change without waiting for its scheduled
    // time.
    state.next_repaint = std::chrono::steady_clock::now();
    return true;
}

void ChildEditorSession::close() noexcept {
    // Only the first call does the work; the destructor calls close() again after an explicit
    // close.
    if (std::exchange(closed_, true)) return;
    try {
        if (run_loop_) {
            run_loop_->unregisterTimer(timer_.get());
            bool registered = false;
            {
                // The lock covers only the exchange. It is released before unregisterEventHandler
                // calls the host, which may call back into the editor. The exchange lets either
                // this function or read_events unregister the handler, not both.
                std::lock_guard lock(core_->mutex);
                registered = std::exchange(core_->events_registered, false);
                core_->run_loop.reset();
            }
            if (registered) run_loop_->unregisterEventHandler(events_.get());
        }
    } catch (...) {
    }
    // State and window are moved into these locals, so they are destroyed after the lock is
    // released.
    std::unique_ptr<EditorFrameState> state;
    std::unique_ptr<ChildWindow> window;
    {
        std::lock_guard lock(core_->mutex);
        // The mutex is recursive, so a close from inside the frame gets this far while run_tick is
        // still using the state and the window. They stay in the core, and run_tick destroys them
        // when the frame returns.
        if (core_->ticking == std::this_thread::get_id()) {
            core_->close_pending = true;
            // The resets below might drop the last reference to the handler whose onTimer is still
            // running. The core keeps both handlers alive, and as they hold the core only weakly,
            // no cycle arises.
            core_->kept.push_back(ComPtr<vst3_abi::FUnknown>::share(timer_.get()));
            core_->kept.push_back(ComPtr<vst3_abi::FUnknown>::share(events_.get()));
        } else {
            state = std::move(core_->state);
            window = std::move(core_->window);
        }
    }
    try {
        if (state && state->link) state->link->finish_pending_edit();
    } catch (...) {
    }
    state.reset();
    window.reset();
    timer_.reset();
    events_.reset();
    run_loop_.reset();
}

// Gives 0 once the window is gone.
std::uint32_t ChildEditorSession::window_id() const {
    std::lock_guard lock(core_->mutex);
    return core_->window ? core_->window->window_id() : 0;
}

std::uint64_t ChildEditorSession::frames() const {
    std::lock_guard lock(core_->mutex);
    return core_->frames;
}

std::vector<std::uint32_t> ChildEditorSession::last_frame() const {
    std::lock_guard lock(core_->mutex);
    if (!core_->window) return {};
    // The pixels are copied while the lock is held, since a later tick may change or destroy the
    // window's own buffer.
    const auto frame = core_->window->last_frame();
    return {frame.begin(), frame.end()};
}

std::unique_ptr<ChildEditorSession> open_child_editor(std::unique_ptr<EditorHostLink> link,
                                                      vst3_abi::IPlugFrame* frame, std::uintptr_t parent,
                                                      std::uint32_t width, std::uint32_t height, float scale) {
    if (!editor_size_fits(width, height) || !std::isfinite(scale) || !link) return nullptr;
    // The run loop is needed before a window is opened, because without its timer no frame would
    // ever be made.
    ComPtr<vst3_abi::IRunLoop> run_loop = run_loop_of(frame);
    if (!run_loop) return nullptr;
    auto window = ChildWindow::open(parent, width, height);
    if (!window) return nullptr;

    auto core = std::make_shared<ChildEditorCore>();
    // Read before the window is moved into the core, after which this pointer is empty.
    const int fd = (*window)->connection_fd();
    core->window = std::move(*window);
    core->state = std::make_unique<EditorFrameState>(std::move(link), width, height, scale, std::uint8_t{1});
    auto timer = ComPtr<vst3_abi::ITimerHandler>::adopt(new TickHandler(core));
    auto events = ComPtr<vst3_abi::IEventHandler>::adopt(new EventsHandler(core));
    core->run_loop = run_loop;
    core->events = events.get();
    auto session = std::make_unique<ChildEditorSession>(core, run_loop, timer, events);
    if (run_loop->registerEventHandler(events.get(), fd) != vst3_abi::kResultOk) {
        // events_registered is still false here, so the close run by the session's destructor does
        // not unregister a handler the host never took.
        core->run_loop.reset();
        return nullptr;
    }
    // Set only after the host accepted the handler, which is what close() and read_events rely on.
    core->events_registered = true;
    // On failure the session goes out of scope, and its close() unregisters the events handler and
    // destroys the window.
    if (run_loop->registerTimer(timer.get(), kChildTickMs) != vst3_abi::kResultOk) return nullptr;  // closes
    return session;
}

}  // namespace player_kit::vst::x11
