/*
 * Shows a plug-in's editor in its own X11 window, with one thread for each editor.
 * open_editor_window starts the thread and waits on a promise until attach has placed the view in
 * the window or failed. The thread then stays in run_loop, handling resize requests, window
 * events, the view's descriptors and its timers, until the user closes the window or
 * close_editor_window sets the close flag. In both cases tear_down takes the view out and destroys
 * the window on that same thread.
 */
#include "vst3_host/editor/editor_window.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <vector>

#include "support/internal_error.hpp"
#include "support/thread_name.hpp"
#include "vst3_host/com/editor_window_frame.hpp"
#include "vst3_host/editor/editor_view.hpp"
#include "x11_host_window.hpp"

namespace vst3_host {

using namespace vst3_abi;

// What the owner, the frame and the editor thread share: the close flag, the resize requests and
// the descriptor that wakes the thread's poll for either.
struct EditorWindow::Signals {
    std::atomic<bool> close{false};
    std::mutex mutex;
    std::deque<std::pair<std::uint32_t, std::uint32_t>> resizes;
    // Non-blocking, so draining it when nobody has called wake returns at once. If it cannot be
    // created it stays negative: poll ignores such an entry, and the loop period limits how long a
    // close or resize goes unseen.
    int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

    Signals() = default;
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;
    ~Signals() {
        if (wake_fd >= 0) ::close(wake_fd);
    }

    void wake() const {
        if (wake_fd < 0) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_fd, &one, sizeof one);
    }
    void drain_wake() const {
        // An eventfd adds up what is written to it, so a single read clears any number of wakes.
        std::uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(wake_fd, &count, sizeof count);
    }
    void send_resize(std::uint32_t width, std::uint32_t height) {
        {
            std::lock_guard lock(mutex);
            resizes.emplace_back(width, height);
        }
        wake();
    }
    std::deque<std::pair<std::uint32_t, std::uint32_t>> take_resizes() {
        std::lock_guard lock(mutex);
        // Swaps the queue out whole, so the requests are carried out without holding the mutex.
        return std::exchange(resizes, {});
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// The hand-shake: the window id once attached, or the reason it failed.
using Attached = std::expected<std::uint32_t, HostError>;

std::uint32_t span(std::int32_t from, std::int32_t to, std::uint32_t low, std::uint32_t high) {
    // Computed in 64 bits because the plug-in chooses both edges and their difference may not fit
    // in 32. A reversed pair such as 100 and 50 gives -50, which is raised to `low`.
    const std::int64_t wide = std::int64_t{to} - std::int64_t{from};
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(wide, low, high));
}

std::pair<std::uint32_t, std::uint32_t> initial_size(IPlugView& view) {
    ViewRect rect{0, 0, static_cast<std::int32_t>(kEditorDefaultWidth),
                  static_cast<std::int32_t>(kEditorDefaultHeight)};
    // Starts as a failure, so a getSize that throws leads to the default size just like one that
    // reports an error.
    tresult result = kResultFalse;
    try {
        result = view.getSize(&rect);
    } catch (...) {
    }
    if (result != kResultOk) return {kEditorDefaultWidth, kEditorDefaultHeight};
    return {span(rect.left, rect.right, 320, 3840), span(rect.top, rect.bottom, 200, 2160)};
}

template <typename Call>
tresult call_view(Call call) {
    // Turns an exception from the plug-in into an ordinary failure code, so that the steps after
    // the call, such as the rest of a teardown, still run.
    try {
        return call();
    } catch (...) {
        return kInternalError;
    }
}

void send_size(IPlugView& view, std::pair<std::uint32_t, std::uint32_t> size) {
    ViewRect rect{0, 0, static_cast<std::int32_t>(size.first),
                  static_cast<std::int32_t>(size.second)};
    call_view([&] { return view.onSize(&rect); });
}

// Polls the X connection, the wake descriptor and the view's descriptors until one is ready, the
// next timer falls due or one loop period passes.
void wait_and_dispatch(X11HostWindow& window, EditorWindowFrame& frame, int wake_fd) {
    // A copy, so a view that adds or drops descriptors while one is being dispatched does not
    // disturb this pass.
    const std::vector<std::int32_t> watched = frame.watched_descriptors();
    std::vector<pollfd> fds;
    fds.push_back({window.descriptor(), POLLIN, 0});
    fds.push_back({wake_fd, POLLIN, 0});
    for (std::int32_t fd : watched) fds.push_back({fd, POLLIN, 0});
    auto timeout = std::chrono::milliseconds(kEditorLoopPeriodMs);
    if (auto due = frame.next_timer_due()) {
        // Rounded up: a timer due in 0.4 ms waits 1 ms. Rounding down would give 0 and make the
        // loop spin until the timer is due. An overdue timer is negative here and is raised to 0
        // below.
        const auto until = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
        timeout = std::clamp(until, std::chrono::milliseconds(0), timeout);
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
    // The first two entries, the window and the wake descriptor, are left to run_loop, so
    // dispatching starts at 2. After a timeout or a failed poll the timers are still served.
    if (ready > 0)
        for (std::size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents != 0) frame.dispatch_descriptor(fds[i].fd, fds[i].revents);
    frame.fire_due_timers(Clock::now());
}

struct Session {
    HostedEditorView view;
    std::unique_ptr<X11HostWindow> window;
    ComPtr<EditorWindowFrame> frame;
};

// Everything up to the hand-shake; on failure the view is released and the window destroyed.
std::expected<Session, HostError> attach(const HostedInsert& insert,
                                         const EditorWindowOptions& options,
                                         const std::shared_ptr<EditorWindow::Signals>& signals) {
    auto made = create_editor_view(insert);
    if (!made)
        return std::unexpected(
            HostError::editor_unavailable("plugin does not provide a native editor view"));
    IPlugView& view = *made->view;
    if (call_view([&] { return view.isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID); }) !=
        kResultOk)
        return std::unexpected(HostError::editor_unavailable(
            "plugin view does not support X11EmbedWindowID"));
    // NaN is caught separately because clamp would pass it through. Other values are limited, so 8
    // becomes 4.
    const float scale = std::isnan(options.content_scale)
                            ? 1.0f
                            : std::clamp(options.content_scale, 0.5f, 4.0f);
    send_content_scale(view, scale);
    // Asked after the scale is sent, so a view that honours the scale can answer with the matching
    // size.
    const auto [width, height] = initial_size(view);
    auto window = X11HostWindow::create(options.title, width, height);
    if (!window)
        return std::unexpected(
            HostError::editor_unavailable("could not create X11 host window"));
    // The callback shares ownership of the signals, so a plug-in that holds on to the frame longer
    // cannot reach freed ones.
    auto frame = new_editor_window_frame(
        [signals](std::uint32_t w, std::uint32_t h) { signals->send_resize(w, h); });
    void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->id()));
    // The frame is set before attaching because the view may already need it for resizes or the
    // run loop during attached().
    call_view([&] { return view.setFrame(frame.get()); });
    const tresult result =
        call_view([&] { return view.attached(parent, kPlatformTypeX11EmbedWindowID); });
    if (result != kResultOk) {
        // Undoes only what was done: removed() is not called, since the view was never attached.
        detach_frame_surface(frame->state());
        call_view([&] { return view.setFrame(nullptr); });
        frame->release_run_loop();
        return std::unexpected(HostError::abi_call("IPlugView::attached", result));
    }
    // Shown only now, so a failed attach never flashes an empty window.
    window->show();
    return Session{std::move(*made), std::move(window), std::move(frame)};
}

void run_loop(Session& session, EditorWindow::Signals& signals) {
    IPlugView& view = *session.view.view;
    // No accepted size is 0 by 0, so the first one reported is sent to the view; after that only
    // changes are.
    std::pair<std::uint32_t, std::uint32_t> last{0, 0};
    while (!signals.close.load()) {
        // This changes only the window. The view gets onSize further down, once the window's
        // events report the size.
        for (auto [w, h] : signals.take_resizes()) session.window->set_client_size(w, h);
        const auto events = session.window->drain_events();
        if (events.close) return;
        if (events.client_size && events.client_size->first > 0 &&
            events.client_size->second > 0 && *events.client_size != last) {
            last = *events.client_size;
            send_size(view, last);
        }
        wait_and_dispatch(*session.window, *session.frame, signals.wake_fd);
        // Drained before the flag and the queue are looked at again. A request made before the
        // drain is found in the next turn, and a later one leaves the descriptor ready.
        signals.drain_wake();
    }
}

// The order matters: the frame is cut off from the window first, the view is removed while its
// parent window still exists, and the window goes last.
void tear_down(Session& session) {
    IPlugView& view = *session.view.view;
    detach_frame_surface(session.frame->state());
    call_view([&] { return view.removed(); });
    call_view([&] { return view.setFrame(nullptr); });
    session.frame->release_run_loop();
    session.window.reset();
}

void editor_thread(HostedInsert insert, EditorWindowOptions options,
                   std::shared_ptr<std::atomic<bool>> alive,
                   std::shared_ptr<EditorWindow::Signals> signals,
                   std::promise<Attached> handshake) {
    try {
        auto session = attach(insert, options, signals);
        if (!session) {
            // Cleared before the hand-shake, so the opener never sees a failed editor marked as
            // alive.
            alive->store(false);
            handshake.set_value(std::unexpected(std::move(session.error())));
            return;
        }
        handshake.set_value(session->window->id());
        // A separate try, so an exception from the loop still leads to the teardown below.
        try {
            run_loop(*session, *signals);
        } catch (...) {
        }
        tear_down(*session);
    } catch (...) {
        // A failure before the hand-shake leaves the promise broken, which the opener reports.
    }
    // Reached on closing by the user as well as by the owner, which lets holders of the flag
    // notice that the window is gone.
    alive->store(false);
}

}  // namespace

EditorWindow::EditorWindow(HostedInsert insert, std::shared_ptr<std::atomic<bool>> alive,
                           std::shared_ptr<Signals> signals, std::thread thread,
                           std::uint32_t window_id)
    : insert_(std::move(insert)),
      alive_(std::move(alive)),
      signals_(std::move(signals)),
      thread_(std::move(thread)),
      window_id_(window_id) {}

EditorWindow::~EditorWindow() { close_editor_window(*this); }

// Blocks the caller until the view is attached or has failed.
std::expected<std::unique_ptr<EditorWindow>, HostError> open_editor_window(
    const HostedInsert& insert, EditorWindowOptions options) {
    auto alive = std::make_shared<std::atomic<bool>>(true);
    auto signals = std::make_shared<EditorWindow::Signals>();
    std::promise<Attached> handshake;
    // The future has to be taken before the promise is moved into the thread.
    auto attached = handshake.get_future();
    std::thread thread;
    try {
        thread = std::thread(editor_thread, insert, std::move(options), alive, signals,
                             std::move(handshake));
    } catch (const std::system_error& error) {
        return std::unexpected(HostError::editor_unavailable(error.code().message()));
    }
    support::set_thread_name(thread, "vst3-editor");
    Attached result = [&]() -> Attached {
        try {
            return attached.get();
        } catch (...) {
            return std::unexpected(
                HostError::editor_unavailable("editor thread exited before attaching"));
        }
    }();
    if (!result) {
        // A thread that is still joinable when destroyed would terminate the program, so it is
        // joined on this path too.
        thread.join();
        return std::unexpected(std::move(result.error()));
    }
    return std::unique_ptr<EditorWindow>(
        new EditorWindow(insert, std::move(alive), std::move(signals), std::move(thread), *result));
}

// The flag is set before the wake, so the woken thread is sure to see it. A second call, such as
// the destructor's after an explicit close, finds nothing to join. Call it from a thread other
// than the editor's, which cannot join itself.
void close_editor_window(EditorWindow& window) {
    window.signals_->close.store(true);
    window.signals_->wake();
    if (window.thread_.joinable()) window.thread_.join();
}

}  // namespace vst3_host
