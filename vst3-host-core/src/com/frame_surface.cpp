/*
 * Offers a plug-in view the resize and timer parts of the run loop without descriptor watching.
 * Timers that the view registers collect in the surface's timer registry, which the free functions
 * below let the host fire, query and clear. The closed flag is handed along when timers are
 * registered or fired.
 */
#include "vst3_host/com/frame_surface.hpp"

namespace vst3_host {

using namespace vst3_abi;

tresult FrameSurface::resizeView(IPlugView* view, ViewRect* new_size) noexcept {
    return resize_plug_view(state_, view, new_size);
}

tresult FrameSurface::registerEventHandler(IEventHandler*, std::int32_t) noexcept {
    return kNotImplemented;
}

tresult FrameSurface::unregisterEventHandler(IEventHandler*) noexcept { return kNotImplemented; }

tresult FrameSurface::registerTimer(ITimerHandler* handler, std::uint64_t milliseconds) noexcept {
    return timers_.register_timer(handler, milliseconds, state_.closed_flag());
}

tresult FrameSurface::unregisterTimer(ITimerHandler* handler) noexcept {
    return timers_.unregister_timer(handler);
}

ComPtr<FrameSurface> new_frame_surface(ResizeCallback callback) {
    return ComPtr<FrameSurface>::adopt(new FrameSurface(std::move(callback)));
}

// Passes no time point, unlike the window frame, which hands its caller's clock reading to the
// registry.
void fire_run_loop_timers(FrameSurface& surface) {
    surface.timers().fire(surface.state().closed_flag(), std::nullopt);
}

// A closed surface reports no period even while timers are still registered, so
// has_run_loop_timers is false for it too.
std::optional<std::uint32_t> run_loop_timer_period(FrameSurface& surface) noexcept {
    if (surface.state().closed()) return std::nullopt;
    return surface.timers().shortest_interval();
}

bool has_run_loop_timers(FrameSurface& surface) noexcept {
    return run_loop_timer_period(surface).has_value();
}

void clear_run_loop_timers(FrameSurface& surface) noexcept { surface.timers().clear(); }

}  // namespace vst3_host
