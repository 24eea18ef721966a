// FrameSurface: the plug frame of an editor embedded in the program's window. It is an IPlugFrame
// and an IRunLoop, so a view without a window of its own can register timers; the UI thread
// fires them all from its frame poll, and the embedded editor's timer thread only wakes the UI
// as often as the shortest interval asks.
//
//   auto frame = new_frame_surface([&](std::uint32_t w, std::uint32_t h) { ... });
//   view->setFrame(frame.get());
//   fire_run_loop_timers(*frame);          // UI thread, once per drawn frame
//   detach_frame_surface(frame->state());  // view being removed
//   clear_run_loop_timers(*frame);
//
// Event handlers are not offered here (kNotImplemented): the UI thread has no descriptors to
// watch on a plug-in's behalf.
#pragma once

#include <cstdint>
#include <optional>

#include "vst3_host/com/plug_frame.hpp"

namespace vst3_host {

class FrameSurface final
    : public HostObject<FrameSurface, vst3_abi::IPlugFrame, vst3_abi::IRunLoop> {
public:
    tresult resizeView(vst3_abi::IPlugView* view, vst3_abi::ViewRect* new_size) noexcept override;
    tresult registerEventHandler(vst3_abi::IEventHandler* handler,
                                 std::int32_t fd) noexcept override;
    tresult unregisterEventHandler(vst3_abi::IEventHandler* handler) noexcept override;
    tresult registerTimer(vst3_abi::ITimerHandler* handler,
                          std::uint64_t milliseconds) noexcept override;
    tresult unregisterTimer(vst3_abi::ITimerHandler* handler) noexcept override;

    PlugFrameState& state() noexcept { return state_; }
    RunLoopTimers& timers() noexcept { return timers_; }

private:
    friend class HostObject<FrameSurface, vst3_abi::IPlugFrame, vst3_abi::IRunLoop>;
    friend ComPtr<FrameSurface> new_frame_surface(ResizeCallback callback);

    explicit FrameSurface(ResizeCallback callback) : state_(std::move(callback)) {}
    ~FrameSurface() = default;

    PlugFrameState state_;
    RunLoopTimers timers_;
};

// An open frame with no timers, one reference for the caller.
ComPtr<FrameSurface> new_frame_surface(ResizeCallback callback);

// Calls onTimer of every registered handler on the caller's thread; nothing once detached.
void fire_run_loop_timers(FrameSurface& surface);
// The shortest registered interval (16..250 ms); none when detached or without timers.
std::optional<std::uint32_t> run_loop_timer_period(FrameSurface& surface) noexcept;
bool has_run_loop_timers(FrameSurface& surface) noexcept;
void clear_run_loop_timers(FrameSurface& surface) noexcept;

}  // namespace vst3_host
