/*
 * Lets a plug-in editor hook file descriptors and timers into the host's run loop and ask for a
 * new view size. Descriptor watches sit in watches_ under watch_mutex_; timers go to timers_, and
 * resize requests go through state_. The loop asks watched_descriptors what to poll, hands each
 * result to dispatch_descriptor and calls fire_due_timers. The closed flag in state_ stops new
 * watches and further handler calls, and release_run_loop drops what is still registered.
 */
#include "vst3_host/com/editor_window_frame.hpp"

#include <poll.h>

#include <algorithm>

namespace vst3_host {

using namespace vst3_abi;

tresult EditorWindowFrame::resizeView(IPlugView* view, ViewRect* new_size) noexcept {
    return resize_plug_view(state_, view, new_size);
}

tresult EditorWindowFrame::registerEventHandler(IEventHandler* handler, std::int32_t fd) noexcept {
    if (state_.closed()) return kResultFalse;
    if (handler == nullptr || fd < 0) return kInvalidArgument;
    return guarded([&] {
        // Declared before the guard, so for a duplicate registration this reference is dropped
        // only after the mutex is unlocked.
        auto reference = ComPtr<IEventHandler>::share(handler);
        auto guard = watch_mutex_.lock();
        if (!guard) return kInternalError;
        // Checked again under the lock, since the frame may have closed after the first check; a
        // late watch would otherwise land in a list that release_run_loop has already emptied.
        if (state_.closed()) return kResultFalse;
        const bool known = std::any_of(watches_.begin(), watches_.end(), [&](const Watch& w) {
            return w.identity == handler && w.fd == fd;
        });
        // The key is the pair of handler and fd: one handler may watch 5 and 6, while a second
        // registration for 5 succeeds without adding an entry.
        if (!known) watches_.push_back({std::move(reference), handler, fd});
        return kResultOk;
    });
}

tresult EditorWindowFrame::unregisterEventHandler(IEventHandler* handler) noexcept {
    if (handler == nullptr) return kInvalidArgument;
    return guarded([&] {
        std::vector<Watch> released;  // let go after the lock
        auto guard = watch_mutex_.lock();
        if (!guard) return kInternalError;
        // Removes the handler's watches on all descriptors; a handler that was not registered
        // still gets kResultOk.
        auto kept = std::stable_partition(watches_.begin(), watches_.end(),
                                          [&](const Watch& w) { return w.identity != handler; });
        std::move(kept, watches_.end(), std::back_inserter(released));
        watches_.erase(kept, watches_.end());
        return kResultOk;
    });
}

tresult EditorWindowFrame::registerTimer(ITimerHandler* handler,
                                         std::uint64_t milliseconds) noexcept {
    return timers_.register_timer(handler, milliseconds, state_.closed_flag());
}

tresult EditorWindowFrame::unregisterTimer(ITimerHandler* handler) noexcept {
    return timers_.unregister_timer(handler);
}

std::vector<std::int32_t> EditorWindowFrame::watched_descriptors() {
    std::vector<std::int32_t> fds;
    auto guard = watch_mutex_.lock();
    if (!guard) return fds;
    // Two handlers on descriptor 7 yield a single 7 here; dispatch_descriptor then calls both.
    for (const auto& watch : watches_)
        if (std::find(fds.begin(), fds.end(), watch.fd) == fds.end()) fds.push_back(watch.fd);
    return fds;
}

void EditorWindowFrame::dispatch_descriptor(std::int32_t fd, short revents) {
    // Handlers are copied out and called without the lock, so they may register or unregister from
    // inside onFDIsSet. One unregistered during this pass may still be called once.
    std::vector<ComPtr<IEventHandler>> called;
    std::vector<Watch> released;
    {
        auto guard = watch_mutex_.lock();
        if (!guard) return;
        // The descriptor is not open, and poll would report it again at once on each round, so its
        // watches go and no handler is called.
        if (revents & POLLNVAL) {
            auto kept = std::stable_partition(watches_.begin(), watches_.end(),
                                              [&](const Watch& w) { return w.fd != fd; });
            std::move(kept, watches_.end(), std::back_inserter(released));
            watches_.erase(kept, watches_.end());
            return;
        }
        if ((revents & (POLLIN | POLLPRI | POLLERR | POLLHUP)) == 0) return;
        for (const auto& watch : watches_)
            if (watch.fd == fd) called.push_back(watch.handler);
    }
    for (auto& handler : called) {
        if (state_.closed()) return;
        try {
            handler->onFDIsSet(fd);
        } catch (...) {
        }
    }
}

void EditorWindowFrame::fire_due_timers(Clock::time_point now) {
    timers_.fire(state_.closed_flag(), now);
}

void EditorWindowFrame::release_run_loop() noexcept {
    timers_.clear();
    // Outlives the guard below, so handler references are let go outside the lock.
    std::vector<Watch> released;
    if (auto guard = watch_mutex_.lock()) released.swap(watches_);
}

ComPtr<EditorWindowFrame> new_editor_window_frame(ResizeCallback sender) {
    return ComPtr<EditorWindowFrame>::adopt(new EditorWindowFrame(std::move(sender)));
}

}  // namespace vst3_host
