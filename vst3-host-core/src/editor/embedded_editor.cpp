/*
 * Hosts a plug-in's editor view in the host's own UI by attaching it to a table of callbacks in
 * place of a native window handle. Opening checks platform support, attaches the view and starts a
 * thread that asks for repaints while timers are registered; the timers themselves fire inside the
 * UI's frame poll. Input goes out through a queue in the shared state, and pixels come back
 * through a frame buffer there. A failed attach is undone on the spot, while a running editor is
 * torn down by close, which ends waits and timer calls before it removes the view.
 */
#include "vst3_host/editor/embedded_editor.hpp"


#include <algorithm>
#include <chrono>
#include <cmath>

#include "support/poisonable_mutex.hpp"
#include "support/thread_name.hpp"

namespace vst3_host {

using namespace vst3_abi;

namespace {

constexpr std::uint32_t kTimerThreadIdleMs = 100;

// Shared by the editor and its timer thread. The thread holds the mutex from its check of `stop`
// until the wait begins, so a close cannot slip its notification in between.
struct StopSignal {
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
};

// NaN needs its own case because std::clamp would hand it back unchanged, and the scale is later
// used as a divisor.
float clamp_scale(float scale) {
    return std::isnan(scale) ? 1.0f : std::clamp(scale, kMinContentScale, kMaxContentScale);
}

std::uint32_t modifier_bits(const InputModifiers& m) {
    return (m.shift ? kSurfaceModifierShift : 0) | (m.ctrl ? kSurfaceModifierCtrl : 0) |
           (m.alt ? kSurfaceModifierAlt : 0) | (m.command ? kSurfaceModifierCommand : 0);
}

std::int32_t kind_code(SurfaceInputKind kind) { return static_cast<std::int32_t>(kind); }

// Sets the flag as well as notifying: a plug-in thread that is not waiting yet finds `wake` on its
// next wait and returns at once.
void notify_surface_waiter(EmbeddedEditorShared& shared) {
    if (auto guard = shared.input_mutex.lock()) {
        shared.input.wake = true;
        shared.input_changed.notify_one();
    }
}

// Wakes the UI while timers are registered, at the shortest interval; sleeps otherwise.
void run_timer_thread(ComPtr<FrameSurface> frame, std::shared_ptr<StopSignal> stop,
                      RepaintCallback repaint) {
    std::unique_lock lock(stop->mutex);
    while (!stop->stop) {
        // Read anew on each pass, so a changed period applies from the next wait: a period of 30
        // gives 30 ms waits, and no period gives a fresh look after 100 ms.
        const std::uint32_t interval = run_loop_timer_period(*frame).value_or(kTimerThreadIdleMs);
        stop->changed.wait_for(lock, std::chrono::milliseconds(interval));
        if (stop->stop) return;
        if (!has_run_loop_timers(*frame)) continue;
        // The callback runs unlocked so that close() can set `stop` meanwhile; the loop condition
        // reads it again after relocking.
        lock.unlock();
        try {
            if (repaint) repaint();
        } catch (...) {
        }
        lock.lock();
    }
}

}  // namespace

// Owns the attached view and what the plug-in was handed with it. `open_` gates the entry points,
// `view_mutex_` guards the view, and `tick_mutex_` keeps timer callbacks apart from teardown.
class EmbeddedEditor {
public:
    // Members initialize in declaration order, so `shared_` copies the pointer before
    // `descriptor_context_` moves from the same parameter.
    EmbeddedEditor(HostedEditorView view, std::shared_ptr<EmbeddedEditorShared> shared,
                   ComPtr<FrameSurface> frame)
        : frame_(std::move(frame)),
          shared_(shared),
          view_(std::move(view)),
          descriptor_context_(std::move(shared)) {
        descriptor_ = std::make_unique<FrameSurfaceDescriptor>(
            frame_surface_descriptor(descriptor_context_.get()));
    }
    // The view goes first because it was attached to the descriptor, then the descriptor, and last
    // the state its raw context pointer refers to.
    ~EmbeddedEditor() {
        close();
        descriptor_.reset();
        descriptor_context_.reset();
    }

    void start_timer_thread() {
        stop_ = std::make_shared<StopSignal>();
        try {
            std::lock_guard lock(thread_mutex_);
            timer_thread_ = std::thread(run_timer_thread, frame_, stop_, shared_->repaint);
            // Named from here, so the name is there as soon as the editor is.
            support::set_thread_name(timer_thread_, "vst3-emb-timer");
        } catch (...) {
            // Without the thread the UI still fires timers whenever it polls for other reasons.
        }
        // Set even when the thread could not start. Until this point close() returns at once, so a
        // failed open must clean up for itself.
        open_.store(true);
    }

    void close();

    ComPtr<FrameSurface> frame_;
    std::shared_ptr<StopSignal> stop_;
    std::mutex thread_mutex_;
    std::thread timer_thread_;
    std::shared_ptr<EmbeddedEditorShared> shared_;
    support::PoisonableMutex view_mutex_;
    std::optional<HostedEditorView> view_;
    support::PoisonableMutex tick_mutex_;
    std::atomic<bool> open_{false};
    // On the heap and kept until destruction, since the plug-in receives its raw address in
    // attached().
    std::unique_ptr<FrameSurfaceDescriptor> descriptor_;
    std::shared_ptr<EmbeddedEditorShared> descriptor_context_;  // the plug-in's context
};

namespace {

// Timers fire in poll_embedded_frame, so a repaint request is what gets them served soon after
// input, a resize or a focus change.
void request_repaint_if_timers(EmbeddedEditor& editor) {
    if (!has_run_loop_timers(*editor.frame_)) return;
    try {
        if (editor.shared_->repaint) editor.shared_->repaint();
    } catch (...) {
    }
}

void delete_embedded_editor(EmbeddedEditor* editor) { delete editor; }

}  // namespace

// The exchange lets one caller through; later or simultaneous calls return without waiting for the
// teardown to finish.
void EmbeddedEditor::close() {
    if (!open_.exchange(false)) return;
    // Waiters are released before removed() is called, so a plug-in thread blocked in
    // wait_surface_input does not sit out its timeout during teardown.
    if (auto guard = shared_->input_mutex.lock()) {
        shared_->input.closed = true;
        shared_->input.wake = true;
        shared_->input_changed.notify_all();
    }
    detach_frame_surface(frame_->state());
    {
        std::lock_guard lock(stop_->mutex);
        stop_->stop = true;
    }
    stop_->changed.notify_all();
    // Moved out under the lock and joined outside it. After the join, this thread makes no more
    // repaint calls.
    std::thread thread;
    {
        std::lock_guard lock(thread_mutex_);
        thread = std::move(timer_thread_);
    }
    if (thread.joinable()) thread.join();
    auto tick = tick_mutex_.lock();  // no onTimer runs while the view goes
    std::optional<HostedEditorView> view;
    // Taken out of the member first, so removed() and setFrame() run without `view_mutex_`, and
    // later resize or focus calls find no view.
    if (auto guard = view_mutex_.lock()) view = std::exchange(view_, std::nullopt);
    if (view) {
        try {
            view->view->removed();
            view->view->setFrame(nullptr);
        } catch (...) {
        }
        view.reset();
    }
    clear_run_loop_timers(*frame_);
}

// Flattens each variant into one fixed record; slots an event has no use for stay zero.
SurfaceInputEvent build_surface_input(const EditorInputEvent& event) {
    SurfaceInputEvent out{};
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, PointerMoved>) {
                out = {kind_code(SurfaceInputKind::PointerMoved), 0, modifier_bits(e.modifiers), 0,
                       e.x, e.y};
            } else if constexpr (std::is_same_v<E, PointerButton>) {
                out = {kind_code(e.pressed ? SurfaceInputKind::PointerPressed
                                           : SurfaceInputKind::PointerReleased),
                       e.button, modifier_bits(e.modifiers), 0, e.x, e.y};
            } else if constexpr (std::is_same_v<E, PointerLeft>) {
                out = {kind_code(SurfaceInputKind::PointerLeft), 0, 0, 0, 0.0f, 0.0f};
            } else if constexpr (std::is_same_v<E, Wheel>) {
                out = {kind_code(SurfaceInputKind::Wheel), 0, modifier_bits(e.modifiers), 0, e.dx,
                       e.dy};
            } else if constexpr (std::is_same_v<E, Key>) {
                // The key is sent plus one, so a key with value 0 arrives as 1 and differs from
                // the 0 that pointer events leave in this slot.
                out = {kind_code(e.pressed ? SurfaceInputKind::KeyPressed
                                           : SurfaceInputKind::KeyReleased),
                       0, modifier_bits(e.modifiers), static_cast<std::int32_t>(e.key) + 1, 0.0f,
                       0.0f};
            } else if constexpr (std::is_same_v<E, Text>) {
                out = {kind_code(SurfaceInputKind::Text), 0, modifier_bits(e.modifiers),
                       static_cast<std::int32_t>(e.character), 0.0f, 0.0f};
            } else if constexpr (std::is_same_v<E, DarkAppearance>) {
                out = {kind_code(SurfaceInputKind::HostAppearance), e.dark ? 1 : 0, 0, 0,
                       e.dark ? 1.0f : 0.0f, 0.0f};
            } else {
                out = {kind_code(SurfaceInputKind::HostLanguage), e.code, 0, e.code, 0.0f, 0.0f};
            }
        },
        event);
    return out;
}

void forward_editor_input(EmbeddedEditor& editor, const EditorInputEvent& event) {
    queue_surface_input(editor, build_surface_input(event));
}

void queue_surface_input(EmbeddedEditor& editor, const SurfaceInputEvent& event) {
    if (!editor.open_.load()) return;
    auto& shared = *editor.shared_;
    if (auto guard = shared.input_mutex.lock()) {
        auto& queue = shared.input.queue;
        const auto moved = kind_code(SurfaceInputKind::PointerMoved);
        // A move replaces a move at the tail, but never crosses another event: move, press, move,
        // move is queued as move, press and the last move, so the press keeps its place.
        if (event.kind == moved && !queue.empty() && queue.back().kind == moved)
            queue.back() = event;
        else
            queue.push(event);
        shared.input.wake = true;
        shared.input_changed.notify_one();
    }
    request_repaint_if_timers(editor);
}

void resize_embedded_editor(EmbeddedEditor& editor, std::uint32_t width, std::uint32_t height,
                            float scale) {
    if (!editor.open_.load()) return;
    scale = clamp_scale(scale);
    editor.shared_->content_scale.store(scale);
    // The floor applies before and after scaling. At scale 1.5 a width of 960 gives 1440; a width
    // of 100 is first raised to 320 and gives 480.
    const auto physical = [&](std::uint32_t logical, std::uint32_t floor, double high) {
        const double wide = std::round(static_cast<double>(std::max(logical, floor)) * scale);
        return static_cast<std::int32_t>(std::clamp(wide, static_cast<double>(floor), high));
    };
    if (auto guard = editor.view_mutex_.lock(); guard && editor.view_) {
        IPlugView& view = *editor.view_->view;
        ViewRect rect{0, 0, physical(width, 320, 3840.0), physical(height, 220, 2160.0)};
        try {
            send_content_scale(view, scale);
            // The view may alter the rectangle in place, and onSize then receives the altered one.
            view.checkSizeConstraint(&rect);
            view.onSize(&rect);
        } catch (...) {
        }
    }
    notify_surface_waiter(*editor.shared_);
    request_repaint_if_timers(editor);
}

void set_embedded_focus(EmbeddedEditor& editor, bool focused) {
    if (!editor.open_.load()) return;
    if (auto guard = editor.view_mutex_.lock(); guard && editor.view_) {
        try {
            editor.view_->view->onFocus(focused ? 1 : 0);
        } catch (...) {
        }
    }
    notify_surface_waiter(*editor.shared_);
    request_repaint_if_timers(editor);
}

// `last` is the caller's record of the newest frame it has seen; it changes only when a frame is
// returned. The pixels are copied under the frame lock, so the result stays valid while the
// plug-in draws on.
std::optional<EmbeddedFrame> poll_embedded_frame(EmbeddedEditor& editor, std::uint64_t& last) {
    if (editor.open_.load()) {
        // try_lock keeps the UI from waiting on a teardown, and `open_` is read again because
        // close() may have run since the first check. Timers fire before the frame lock is taken,
        // as a callback may present a frame, which needs that same lock.
        if (auto tick = editor.tick_mutex_.try_lock(); tick && editor.open_.load())
            fire_run_loop_timers(*editor.frame_);
    }
    auto& shared = *editor.shared_;
    auto guard = shared.frame_mutex.lock();
    if (!guard) return std::nullopt;
    const auto& frame = shared.frame;
    if (frame.counter == last || frame.width == 0 || frame.height == 0 || frame.pixels.empty())
        return std::nullopt;
    last = frame.counter;
    return EmbeddedFrame{frame.pixels, frame.width, frame.height};
}

std::pair<std::uint32_t, std::uint32_t> embedded_editor_size(EmbeddedEditor& editor) {
    auto& shared = *editor.shared_;
    auto guard = shared.size_mutex.lock();
    if (!guard) return {kDefaultEmbeddedWidth, kDefaultEmbeddedHeight};
    return {shared.view_width, shared.view_height};
}

EmbeddedEditorShared& embedded_editor_shared(EmbeddedEditor& editor) { return *editor.shared_; }

void close_embedded_editor(EmbeddedEditor& editor) { editor.close(); }

bool embedded_editor_alive(const EmbeddedEditor& editor) { return editor.open_.load(); }

std::expected<EmbeddedEditorBox, HostError> open_embedded_editor(const HostedInsert& insert,
                                                                 float content_scale,
                                                                 RepaintCallback repaint) {
    auto made = create_editor_view(insert);
    if (!made)
        return std::unexpected(
            HostError::editor_unavailable("plugin does not provide an editor view"));
    IPlugView& view = *made->view;
    // Preset to failure, so an exception thrown by the plug-in counts as a refusal; `sized` and
    // `attached` below work likewise.
    tresult supported = kResultFalse;
    try {
        supported = view.isPlatformTypeSupported(kFrameSurfacePlatformType);
    } catch (...) {
    }
    if (supported != kResultOk)
        return std::unexpected(HostError::editor_unavailable(
            "plugin does not support in-app MorvekFrameSurface embedding"));
    const float scale = clamp_scale(content_scale);
    send_content_scale(view, scale);
    auto shared = new_embedded_editor_state(scale, std::move(repaint));
    ViewRect rect{0, 0, static_cast<std::int32_t>(kDefaultEmbeddedWidth),
                  static_cast<std::int32_t>(kDefaultEmbeddedHeight)};
    tresult sized = kResultFalse;
    try {
        sized = view.getSize(&rect);
    } catch (...) {
    }
    if (sized == kResultOk) {
        const auto logical = [&](std::int32_t from, std::int32_t to, float low, float high,
                                 float low2, float high2) {
            // Widened to 64 bits because the edges come from the plug-in and their difference
            // could overflow 32.
            const float physical = std::clamp(
                static_cast<float>(std::int64_t{to} - std::int64_t{from}), low, high);
            // At scale 2, a physical width of 1920 becomes 960, while 600 becomes 300 and is
            // raised to the logical minimum of 360.
            return static_cast<std::uint32_t>(std::clamp(std::round(physical / scale), low2, high2));
        };
        shared->view_width = logical(rect.left, rect.right, 360.0f, 3840.0f, 360.0f, 1400.0f);
        shared->view_height = logical(rect.top, rect.bottom, 240.0f, 2160.0f, 260.0f, 960.0f);
    }
    auto frame = create_frame_surface(shared);
    EmbeddedEditorBox editor(new EmbeddedEditor(std::move(*made), shared, frame),
                             &delete_embedded_editor);
    IPlugView& held = *editor->view_->view;
    tresult attached = kInternalError;
    try {
        held.setFrame(frame.get());
        attached = held.attached(editor->descriptor_.get(), kFrameSurfacePlatformType);
    } catch (...) {
    }
    // The editor is not open yet, so its destructor would skip close(). The frame, timers and view
    // are undone here, and removed() is left out because the attach did not succeed.
    if (attached != kResultOk) {
        detach_frame_surface(frame->state());
        try {
            held.setFrame(nullptr);
        } catch (...) {
        }
        clear_run_loop_timers(*frame);
        editor->view_.reset();
        return std::unexpected(HostError::abi_call("IPlugView::attached(embedded)", attached));
    }
    editor->start_timer_thread();
    return editor;
}

}  // namespace vst3_host
