/*
 * Serves a plug-in editor's requests to its host: resizing the view and running timers. A resize
 * goes to the host's callback first and then to the view, until the surface is detached. Timers
 * are kept under a mutex, one entry per handler; the owner asks when the next is due and calls
 * fire to run them. The resize callback, onSize and onTimer are called with no lock held, so they
 * may call back into this code.
 */
#include "vst3_host/com/plug_frame.hpp"

#include <algorithm>
#include <limits>

namespace vst3_host {

using namespace vst3_abi;

namespace {

// right - left, saturating at the 32-bit limits, and at least 1.
std::uint32_t extent(std::int32_t from, std::int32_t to) {
    // Widened first, because the difference of two 32-bit values may not fit in 32 bits. From 100
    // to 40 gives -60 and so 1; from the lowest to the highest value gives 2147483647.
    const std::int64_t wide = std::int64_t{to} - std::int64_t{from};
    const std::int64_t clamped =
        std::clamp<std::int64_t>(wide, 1, std::numeric_limits<std::int32_t>::max());
    return static_cast<std::uint32_t>(clamped);
}

std::uint32_t clamp_interval(std::uint64_t milliseconds) {
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(milliseconds, kMinTimerIntervalMs, kMaxTimerIntervalMs));
}

}  // namespace

tresult resize_plug_view(PlugFrameState& state, IPlugView* view, ViewRect* new_size) noexcept {
    if (new_size == nullptr) return kInvalidArgument;
    const std::uint32_t width = extent(new_size->left, new_size->right);
    const std::uint32_t height = extent(new_size->top, new_size->bottom);
    if (!state.closed()) {
        ResizeCallback callback;
        // The callback is taken out of the state, so it runs without the lock and a detach
        // meanwhile cannot destroy it. A resize nested inside the callback finds none and goes
        // straight to the view.
        if (auto guard = state.mutex_.lock()) callback = std::exchange(state.callback_, {});
        if (callback) {
            try {
                callback(width, height);
            } catch (...) {
                return kInternalError;  // the callback goes with this frame of the stack
            }
            try {
                if (!state.closed()) {
                    auto guard = state.mutex_.lock();
                    // Put back unless the surface was closed or a new callback was set during the
                    // call. Closing sets its flag before it takes this mutex, so either the flag
                    // is seen here or the detach removes the callback afterwards.
                    if (guard && !state.closed() && !state.callback_)
                        state.callback_ = std::move(callback);
                }
            } catch (...) {
            }
        }
    }
    if (view != nullptr) {
        // The view gets its size at the origin: a request of 10, 20, 110, 70 becomes 0, 0, 100,
        // 50. This happens even when no host callback was there to call.
        ViewRect rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
        try {
            view->onSize(&rect);
        } catch (...) {
        }
    }
    return kResultOk;
}

void detach_frame_surface(PlugFrameState& state) noexcept {
    // The flag must be set before the lock is taken, or a running resize could put its callback
    // back after the removal.
    state.closed_.store(true);
    // Declared outside the guarded statement, so the callback is destroyed after the mutex is
    // released.
    ResizeCallback dropped;
    if (auto guard = state.mutex_.lock()) dropped = std::exchange(state.callback_, {});
}

tresult RunLoopTimers::register_timer(ITimerHandler* handler, std::uint64_t milliseconds,
                                      const std::atomic<bool>& closed) noexcept {
    if (closed.load()) return kResultFalse;
    if (handler == nullptr) return kInvalidArgument;
    return guarded([&] {
        // Taken before the lock, so the plug-in's reference counting does not run under it. If the
        // handler is already registered, this extra reference is dropped on return.
        auto reference = ComPtr<ITimerHandler>::share(handler);
        const std::uint32_t interval = clamp_interval(milliseconds);
        auto guard = mutex_.lock();
        if (!guard) return kInternalError;
        // Asked again, since the frame may have closed while this call waited for the lock.
        if (closed.load()) return kResultFalse;
        const auto due = Clock::now() + std::chrono::milliseconds(interval);
        auto found = std::find_if(timers_.begin(), timers_.end(),
                                  [&](const Timer& t) { return t.identity == handler; });
        // Registering a handler again changes its interval and restarts its wait instead of adding
        // a second entry.
        if (found != timers_.end()) {
            found->interval_ms = interval;
            found->due = due;
        } else {
            timers_.push_back({std::move(reference), handler, interval, due});
        }
        return kResultOk;
    });
}

tresult RunLoopTimers::unregister_timer(ITimerHandler* handler) noexcept {
    if (handler == nullptr) return kInvalidArgument;
    return guarded([&] {
        ComPtr<ITimerHandler> released;  // let go after the lock
        auto guard = mutex_.lock();
        if (!guard) return kInternalError;
        auto found = std::find_if(timers_.begin(), timers_.end(),
                                  [&](const Timer& t) { return t.identity == handler; });
        // A handler that is not registered is no error; the call still succeeds.
        if (found != timers_.end()) {
            released = std::move(found->handler);
            timers_.erase(found);
        }
        return kResultOk;
    });
}

bool RunLoopTimers::registered(ITimerHandler* identity) {
    auto guard = mutex_.lock();
    return guard && std::any_of(timers_.begin(), timers_.end(),
                                [&](const Timer& t) { return t.identity == identity; });
}

// With a time given, runs the timers due by then and moves them on. Without one, runs every
// registered timer and leaves the due times as they are.
void RunLoopTimers::fire(const std::atomic<bool>& closed,
                         std::optional<Clock::time_point> due_before) {
    if (closed.load()) return;
    std::vector<ComPtr<ITimerHandler>> round;
    {
        auto guard = mutex_.lock();
        if (!guard) return;
        round.reserve(timers_.size());
        for (auto& timer : timers_) {
            if (due_before && timer.due > *due_before) continue;
            if (due_before) {
                // Keep to the timer's own beat; one that fell far behind restarts from now.
                const auto interval = std::chrono::milliseconds(timer.interval_ms);
                // With an interval of 20 and due at 100, firing at 105 sets 120. Firing at 150
                // would give 120, already past, so 170 is set instead.
                timer.due += interval;
                if (timer.due <= *due_before) timer.due = *due_before + interval;
            }
            round.push_back(timer.handler);
        }
    }
    for (auto& handler : round) {
        if (closed.load()) return;  // the copies still held are released with `round`
        // An earlier handler of this round may have unregistered this one. The reference in
        // `round` keeps the object alive, so its address cannot have passed to another handler.
        if (!registered(handler.get())) continue;
        try {
            handler->onTimer();
        } catch (...) {
        }
    }
}

std::optional<std::uint32_t> RunLoopTimers::shortest_interval() noexcept {
    auto guard = mutex_.lock();
    if (!guard || timers_.empty()) return std::nullopt;
    // Stored intervals are clamped to this maximum, so it works as the starting value.
    std::uint32_t shortest = kMaxTimerIntervalMs;
    for (const auto& timer : timers_) shortest = std::min(shortest, timer.interval_ms);
    return shortest;
}

std::optional<RunLoopTimers::Clock::time_point> RunLoopTimers::next_due() noexcept {
    auto guard = mutex_.lock();
    if (!guard || timers_.empty()) return std::nullopt;
    auto earliest = timers_.front().due;
    for (const auto& timer : timers_) earliest = std::min(earliest, timer.due);
    return earliest;
}

void RunLoopTimers::clear() noexcept {
    // Outlives the guard, so the handlers are released after the mutex.
    std::vector<Timer> released;
    if (auto guard = mutex_.lock()) released.swap(timers_);
}

}  // namespace vst3_host
