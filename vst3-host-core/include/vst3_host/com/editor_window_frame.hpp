// EditorWindowFrame: the plug frame of an editor shown in its own X11 window. It is an IPlugFrame
// and an IRunLoop: a Linux view refuses to attach without a run loop, because it has no thread of
// its own to watch its descriptors and timers. The editor window's thread drives both.
//
//   auto frame = new_editor_window_frame([&](std::uint32_t w, std::uint32_t h) { send(w, h); });
//   view->setFrame(frame.get());
//   ... editor thread: poll(frame->watched_descriptors() + X), then
//   frame->dispatch_descriptor(fd, revents); frame->fire_due_timers(now);
//
// Handlers registered from any thread are called on the editor thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vst3_host/com/plug_frame.hpp"

namespace vst3_host {

class EditorWindowFrame final
    : public HostObject<EditorWindowFrame, vst3_abi::IPlugFrame, vst3_abi::IRunLoop> {
public:
    using Clock = RunLoopTimers::Clock;

    tresult resizeView(vst3_abi::IPlugView* view, vst3_abi::ViewRect* new_size) noexcept override;
    // kResultFalse once detached, kInvalidArgument for a null handler or a negative descriptor.
    // A handler may watch several descriptors; the same pair twice is kept once.
    tresult registerEventHandler(vst3_abi::IEventHandler* handler,
                                 std::int32_t fd) noexcept override;
    // Stops every descriptor of the handler; kResultOk whether or not it was registered.
    tresult unregisterEventHandler(vst3_abi::IEventHandler* handler) noexcept override;
    tresult registerTimer(vst3_abi::ITimerHandler* handler,
                          std::uint64_t milliseconds) noexcept override;
    tresult unregisterTimer(vst3_abi::ITimerHandler* handler) noexcept override;

    PlugFrameState& state() noexcept { return state_; }

    // The descriptors to poll now (each once).
    std::vector<std::int32_t> watched_descriptors();
    // After a poll: readable or failed descriptors call their handlers' onFDIsSet; an invalid one
    // (POLLNVAL) leaves the set without a call.
    void dispatch_descriptor(std::int32_t fd, short revents);
    void fire_due_timers(Clock::time_point now);
    std::optional<Clock::time_point> next_timer_due() noexcept { return timers_.next_due(); }
    std::optional<std::uint32_t> shortest_timer_interval() noexcept {
        return timers_.shortest_interval();
    }
    // Releases every handler and timer.
    void release_run_loop() noexcept;

private:
    friend class HostObject<EditorWindowFrame, vst3_abi::IPlugFrame, vst3_abi::IRunLoop>;
    friend ComPtr<EditorWindowFrame> new_editor_window_frame(ResizeCallback sender);

    struct Watch {
        ComPtr<vst3_abi::IEventHandler> handler;
        vst3_abi::IEventHandler* identity = nullptr;
        std::int32_t fd = -1;
    };

    explicit EditorWindowFrame(ResizeCallback sender) : state_(std::move(sender)) {}
    ~EditorWindowFrame() = default;

    PlugFrameState state_;
    RunLoopTimers timers_;
    support::PoisonableMutex watch_mutex_;
    std::vector<Watch> watches_;
};

// An open frame whose resize requests go to `sender`, one reference for the caller.
ComPtr<EditorWindowFrame> new_editor_window_frame(ResizeCallback sender);

}  // namespace vst3_host
