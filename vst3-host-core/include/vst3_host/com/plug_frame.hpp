// What both plug frames share: the resize rule and the run-loop timer list.
//
//   PlugFrameState state([&](std::uint32_t w, std::uint32_t h) { ask_for_size(w, h); });
//   resize_plug_view(state, view, &rect);   // IPlugFrame::resizeView of either frame
//   detach_frame_surface(state);            // the view is being removed: no more callbacks
//
// A frame is open from creation until it is detached; after that a resize only resizes the view
// and timers are refused. The callback is taken out of its slot while it runs, so a resizeView
// made from inside it only resizes the view, and no lock is held while plug-in code runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "support/poisonable_mutex.hpp"
#include "vst3_abi/plug_view.hpp"
#include "vst3_abi/run_loop.hpp"
#include "vst3_host/com/host_object.hpp"

namespace vst3_host {

// A requested view size in physical pixels, each at least 1.
using ResizeCallback = std::function<void(std::uint32_t width, std::uint32_t height)>;

class PlugFrameState {
public:
    explicit PlugFrameState(ResizeCallback callback) : callback_(std::move(callback)) {}

    bool closed() const noexcept { return closed_.load(); }
    const std::atomic<bool>& closed_flag() const noexcept { return closed_; }

private:
    friend tresult resize_plug_view(PlugFrameState&, vst3_abi::IPlugView*,
                                    vst3_abi::ViewRect*) noexcept;
    friend void detach_frame_surface(PlugFrameState&) noexcept;

    support::PoisonableMutex mutex_;
    ResizeCallback callback_;  // empty when none
    std::atomic<bool> closed_{false};
};

// IPlugFrame::resizeView: sends the size to the callback while open, then calls the view's onSize
// with (0, 0, width, height) whatever the callback did. A callback that fails is dropped for good
// and the view is not resized (kInternalError).
tresult resize_plug_view(PlugFrameState& state, vst3_abi::IPlugView* view,
                         vst3_abi::ViewRect* new_size) noexcept;

// Closes the frame and drops its callback (an unusable lock keeps it until the frame dies).
void detach_frame_surface(PlugFrameState& state) noexcept;

inline constexpr std::uint32_t kMinTimerIntervalMs = 16;
inline constexpr std::uint32_t kMaxTimerIntervalMs = 250;

// The timers a view registered through IRunLoop, one entry per handler, each holding a reference.
// Intervals are clamped to 16..250 ms. No lock is held while a handler runs, so a handler may
// register or unregister timers, itself included, from onTimer.
class RunLoopTimers {
public:
    using Clock = std::chrono::steady_clock;

    // kResultFalse once `closed`, kInvalidArgument for a null handler; the same handler again
    // only changes its interval.
    tresult register_timer(vst3_abi::ITimerHandler* handler, std::uint64_t milliseconds,
                           const std::atomic<bool>& closed) noexcept;
    // kResultOk whether or not the handler was registered.
    tresult unregister_timer(vst3_abi::ITimerHandler* handler) noexcept;

    // Calls onTimer of every registered handler (`due_before` none) or of those whose interval
    // has passed by `due_before`, in registration order; a handler unregistered meanwhile, even
    // by an earlier one in this round, does not fire, and closing stops the round.
    void fire(const std::atomic<bool>& closed, std::optional<Clock::time_point> due_before);

    // The shortest interval; none without timers or when the lock is unusable.
    std::optional<std::uint32_t> shortest_interval() noexcept;
    // When the earliest timer falls due; none without timers.
    std::optional<Clock::time_point> next_due() noexcept;
    // Releases every handler (an unusable lock leaves the list).
    void clear() noexcept;

private:
    struct Timer {
        ComPtr<vst3_abi::ITimerHandler> handler;
        vst3_abi::ITimerHandler* identity = nullptr;
        std::uint32_t interval_ms = 0;
        Clock::time_point due{};
    };
    bool registered(vst3_abi::ITimerHandler* identity);

    support::PoisonableMutex mutex_;
    std::vector<Timer> timers_;
};

}  // namespace vst3_host
