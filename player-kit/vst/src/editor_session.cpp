/*
 * Runs an editor's frames and owns what an open editor needs: its session, host frame and run loop
 * timer. run_editor_frame decides whether a frame is due, runs the interface under the app's lock,
 * then sends the edits and draws with that lock released. FrameSurfaceSession talks to its worker
 * thread through messages and a stop flag. EditorShared guards each of its three slots with a
 * separate mutex and generally moves the old content out, so that it is closed or released after
 * the lock is gone.
 */
#include "player_kit/vst/editor_session.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "gui/painter.hpp"
#include "gui/ui.hpp"
#include "raster/adapter/frame.hpp"

namespace player_kit::vst {

using Clock = std::chrono::steady_clock;
using vst3_abi::ComPtr;
using vst3_abi::IPlugFrame;

float clamp_editor_scale(float scale) {
    if (!std::isfinite(scale)) return 1.0f;
    return std::clamp(scale, kMinEditorScale, kMaxEditorScale);
}

// Scales a logical side to whole pixels, from 1 up to max. If the limits allow it, 800 at scale
// 1.25 gives 1000.
std::uint32_t physical_side(std::uint32_t logical, float scale, std::uint32_t max) {
    const double v = std::round(static_cast<double>(logical) * static_cast<double>(clamp_editor_scale(scale)));
    if (!(v >= 1.0)) return 1;
    return v >= static_cast<double>(max) ? max : static_cast<std::uint32_t>(v);
}

// The area is computed only after both sides have passed their own limit.
bool editor_size_fits(std::uint64_t width, std::uint64_t height) {
    return width >= 1 && width <= kMaxEditorSide && height >= 1 && height <= kMaxEditorSide &&
           width * height <= kMaxEditorPixels;
}

bool session_message_valid(const SessionMessage& message) {
    if (const auto* resize = std::get_if<ResizeMessage>(&message)) return editor_size_fits(resize->width, resize->height);
    if (const auto* scale = std::get_if<ScaleMessage>(&message)) return std::isfinite(scale->scale);
    return true;
}

// Sides of 0 are raised to 1, because drawing later uses width - 1 and height - 1. The first
// repaint time equals the start time, so the first step is due at once.
EditorFrameState::EditorFrameState(std::unique_ptr<EditorHostLink> host_link, std::uint32_t w, std::uint32_t h,
                                   float s, std::uint8_t bgra_order)
    : renderer(raster::new_raster_renderer(bgra_order)),
      pixels(static_cast<std::size_t>(std::max<std::uint32_t>(w, 1)) * std::max<std::uint32_t>(h, 1), 0),
      started(Clock::now()),
      next_repaint(started),
      context(std::make_unique<gui::Context>()),
      link(std::move(host_link)),
      width(std::max<std::uint32_t>(w, 1)),
      height(std::max<std::uint32_t>(h, 1)),
      scale(clamp_editor_scale(s)) {
    // Every frame is drawn into `pixels`, which the roads only read: what the last frame left
    // there stays, so the renderer need not copy unchanged opaque tiles onto it again.
    renderer.surface_kept = 1;
}

EditorFrameState::~EditorFrameState() {
    // The context's ImGui state is torn down inside the gate, like every other use of it.
    if (context) {
        std::lock_guard gate(gui::imgui_gate());
        context.reset();
    }
}

namespace {

bool frame_due(EditorFrameState& state, const gui::RawInput& raw, bool host_request, Clock::time_point now) {
    // Input held back by a busy step and a missing first frame also count, so neither waits for
    // fresh input.
    bool due = !raw.events.empty() || !state.carried_events.empty() || !state.first_frame_done || host_request;
    if (state.next_repaint && *state.next_repaint <= now) {
        // A deadline that has passed is cleared, so it causes one frame; the frame itself sets the
        // next.
        state.next_repaint.reset();
        due = true;
    }
    // Asked every step: it also records what the output status showed.
    if (state.link->needs_frame()) due = true;
    return due;
}

void complete_input(EditorFrameState& state, gui::RawInput& raw, bool screen_from_size, Clock::time_point now) {
    raw.time = std::chrono::duration<double>(now - state.started).count();
    if (!state.carried_events.empty()) {
        // Held-back events go in front of the new ones, which keeps input in the order it
        // happened.
        raw.events.insert(raw.events.begin(), std::make_move_iterator(state.carried_events.begin()),
                          std::make_move_iterator(state.carried_events.end()));
        state.carried_events.clear();
    }
    if (screen_from_size) {
        // The interface works in points, not pixels: 1200 pixels at scale 1.5 are 800 points.
        const gui::Rect screen{{0.0f, 0.0f},
                               {static_cast<float>(state.width) / state.scale,
                                static_cast<float>(state.height) / state.scale}};
        raw.screen_rect = screen;
        raw.viewport.pixels_per_point = state.scale;
        raw.viewport.inner_rect = screen;
        raw.viewport.focused = state.focused;
    }
}

// Turns a delay into a point in time. Negative, NaN, infinite or too distant delays give no
// deadline; the check against the clock's remaining room keeps the conversion and the addition
// from overflowing.
std::optional<Clock::time_point> repaint_at(double seconds, Clock::time_point now) {
    if (!(seconds >= 0.0) || !std::isfinite(seconds)) return std::nullopt;
    const double room = std::chrono::duration<double>(Clock::time_point::max() - now).count();
    if (seconds >= room) return std::nullopt;
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// Makes at most one frame. Busy keeps the input for a later step, whereas Poisoned and NotDue
// return without storing the events of `raw`.
FrameStep run_editor_frame(EditorFrameState& state, gui::RawInput raw, bool host_request, EditorFrameSink& sink,
                           bool screen_from_size) {
    const Clock::time_point now = Clock::now();
    if (!frame_due(state, raw, host_request, now)) return FrameStep::NotDue;

    std::optional<LockedApp> app;
    {
        auto locked = lock_app_for_frame(*state.link->app().app);
        if (!locked) {
            if (locked.error() == AppLockFailure::Busy) {
                // A state load holds the app: the last frame stays and this input waits for the
                // next one.
                state.carried_events.insert(state.carried_events.end(), std::make_move_iterator(raw.events.begin()),
                                            std::make_move_iterator(raw.events.end()));
                state.next_repaint = now + kBusyRetry;
                ++state.busy_skips;
                return FrameStep::Busy;
            }
            return FrameStep::Poisoned;
        }
        app.emplace(std::move(*locked));
    }

    complete_input(state, raw, screen_from_size, now);
    gui::FrameOutput out;
    state.edits.clear();
    {
        gui::ContextScope scope(*state.context);
        state.link->prepare_frame(*app, *state.context);
        // Set only once the lock is held, so a first frame that met a busy app stays due.
        state.first_frame_done = true;
        gui::Ui& ui = state.context->begin_pass(raw);
        // The root panel is opaque, so every frame the host composites is too. It reaches past
        // the screen so its anti-aliased edge falls outside the frame.
        gui::Color32 fill = state.context->style()->visuals.panel_fill;
        fill.a = 255;
        const gui::Rect screen = ui.max_rect();
        ui.painter().rect_filled({screen.min - gui::Vec2{2.0f, 2.0f}, screen.max + gui::Vec2{2.0f, 2.0f}}, {}, fill);
        state.link->run_ui(*app, ui, state.edits);
        // The output is kept outside this scope, so building and rasterizing it need neither the
        // context nor the app.
        out = state.context->end_pass();
    }
    app.reset();
    // The host may answer these with getState or setState on this thread's host side, which
    // takes the app's mutex: it is free by now.
    state.link->send(state.edits);

    if (out.platform.open_url) state.link->open_url(*out.platform.open_url);

    const raster::adapter::Frame frame = raster::adapter::build_frame(out);
    const std::size_t count = static_cast<std::size_t>(state.width) * state.height;
    state.pixels.resize(count, 0);
    raster::PixelSurface surface{state.pixels, state.width, state.height, state.width - 1u, state.height - 1u};
    raster::render_primitives(state.renderer, surface, frame.primitives, frame.textures_delta, out.pixels_per_point);
    // The whole buffer is passed along with the range of rows that changed, which lets the sink
    // limit its update to them.
    sink.present_rows(state.pixels, state.width, state.height, static_cast<std::uint32_t>(state.renderer.changed_rows_begin),
                      static_cast<std::uint32_t>(state.renderer.changed_rows_end));
    sink.cursor(out.platform.cursor);
    ++state.frames;

    // The delay counts from the end of drawing, not from `now` at the top, so a slow frame does
    // not use up its own pause.
    state.next_repaint = repaint_at(out.repaint_after, Clock::now());
    return FrameStep::Made;
}

FrameSurfaceSession::FrameSurfaceSession(support::Sender<SessionMessage> tx, std::shared_ptr<std::atomic<bool>> flag,
                                         std::thread worker)
    : sender(std::move(tx)), stop(std::move(flag)), thread(std::move(worker)) {}

FrameSurfaceSession::~FrameSurfaceSession() { close(); }

bool FrameSurfaceSession::offer(SessionMessage message) {
    if (closed) return false;
    // The flag is raised before the message is tried, so a close request gets through even if the
    // queue refuses it.
    if (std::holds_alternative<CloseMessage>(message)) stop->store(true);
    return sender.try_send(std::move(message)).has_value();
}

// Can be called repeatedly, and the destructor does so: the message is tried once and a joined
// thread is no longer joinable. The flag, the message and the dropped sender all come before the
// join, since each can tell the worker to end.
void FrameSurfaceSession::close() noexcept {
    stop->store(true);
    if (!closed) {
        closed = true;
        try {
            (void)sender.try_send(CloseMessage{});
        } catch (...) {
        }
    }
    sender.reset();
    if (thread.joinable()) {
        try {
            thread.join();
        } catch (...) {
        }
    }
}

EditorShared::~EditorShared() { close_editor(); }

void EditorShared::close_editor() noexcept {
    close_session();
    release_host_frame();
}

void EditorShared::close_session() noexcept {
    // The timer goes first, so it is already unregistered when the session is torn down.
    unregister_timer();
    std::unique_ptr<EditorSession> session;
    if (auto guard = session_mutex_.lock()) session = std::move(session_);
    // Joined outside the slot's lock: the thread never takes it, but a view call on the host's
    // thread may be waiting for it.
    if (session) session->close();
}

bool EditorShared::store_host_frame(ComPtr<IPlugFrame> frame) {
    // The outer scope releases the previous frame after the mutex is unlocked.
    ComPtr<IPlugFrame> old;
    {
        auto guard = frame_mutex_.lock();
        if (!guard) return false;
        old = std::exchange(frame_, std::move(frame));
    }
    return true;
}

void EditorShared::release_host_frame() noexcept {
    ComPtr<IPlugFrame> old;
    if (auto guard = frame_mutex_.lock()) old = std::exchange(frame_, {});
}

// Hands out a counted reference, so the frame stays valid for the caller even if the slot is
// emptied meanwhile.
ComPtr<IPlugFrame> EditorShared::host_frame() {
    auto guard = frame_mutex_.lock();
    if (!guard) return {};
    return frame_;
}

bool EditorShared::session_open() {
    auto guard = session_mutex_.lock();
    return guard && session_ != nullptr;
}

// Takes the session if the slot is empty and the link is not closing; otherwise closes it, outside
// the lock, and returns false.
bool EditorShared::store_session(std::unique_ptr<EditorSession> session, const ControllerLink& link) {
    {
        auto guard = session_mutex_.lock();
        // `closing` is read under the slot's lock. For an editor in the link's list,
        // close_all_editors either finds the stored session afterwards or has already raised the
        // flag seen here.
        if (guard && !session_ && link.closing.load(std::memory_order_acquire) == 0) {
            session_ = std::move(session);
            return true;
        }
    }
    if (session) session->close();
    return false;
}

void EditorShared::send(SessionMessage message) {
    if (!session_message_valid(message)) return;
    // The lock is held while offering, so close_session cannot take the session away midway.
    auto guard = session_mutex_.lock();
    if (!guard || !session_) return;
    (void)session_->offer(std::move(message));
}

void EditorShared::unregister_timer() noexcept {
    std::optional<RunLoopTimer> timer;
    if (auto guard = timer_mutex_.lock()) timer = std::exchange(timer_, std::nullopt);
    if (timer) unregister_run_loop_timer(*timer);
}

// Registers the new timer before dropping the old one. Without a frame surface or a host frame
// nothing is registered, and the call just removes the old timer.
void EditorShared::update_timer(bool frame_surface, const std::shared_ptr<ControllerLink>& link) {
    std::optional<RunLoopTimer> fresh;
    if (frame_surface)
        if (auto frame = host_frame()) fresh = register_run_loop_timer(frame.get(), link);
    std::optional<RunLoopTimer> old;
    {
        auto guard = timer_mutex_.lock();
        if (!guard) {
            // With the slot out of reach nothing would own the fresh timer, so it is unregistered
            // on the spot.
            if (fresh) unregister_run_loop_timer(*fresh);
            return;
        }
        old = std::exchange(timer_, std::move(fresh));
    }
    if (old) unregister_run_loop_timer(*old);
}

// The pointer is not owning and outlives the lock; it is valid only until the session is closed.
EditorSession* EditorShared::session_for_tests() {
    auto guard = session_mutex_.lock();
    return guard ? session_.get() : nullptr;
}

bool EditorShared::timer_registered() {
    auto guard = timer_mutex_.lock();
    return guard && timer_.has_value();
}

}  // namespace player_kit::vst
