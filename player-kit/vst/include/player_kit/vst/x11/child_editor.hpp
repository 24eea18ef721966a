// The editor's session in a child of the host's X11 window ("X11EmbedWindowID"). A Linux
// plug-in has no timers of its own, so the host's run loop drives it: a 16 ms timer runs the
// frame step on the host's UI thread and a handler on the X connection's descriptor reads the
// window's events between ticks.
//
//   auto session = open_child_editor(std::move(link), frame, xid, 1080, 670, 1.0f);
//   if (!session) return kResultFalse;         // no run loop, no display, a bad parent or visual
//   session->offer(ResizeMessage{1200, 800});  // the view's onSize
//   session->close();                          // removed: both handlers unregistered, window gone
//
// The registrations belong to the session and hold their own run-loop reference, so the view's
// setFrame (even setFrame(null) before removed) never touches them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player_kit/vst/editor_session.hpp"
#include "player_kit/vst/host_link.hpp"
#include "player_kit/vst/x11/child_window.hpp"
#include "vst3_abi/com_ptr.hpp"
#include "vst3_abi/plug_view.hpp"
#include "vst3_abi/run_loop.hpp"

namespace player_kit::vst::x11 {

inline constexpr std::uint64_t kChildTickMs = 16;

struct ChildEditorCore;

class ChildEditorSession final : public EditorSession {
public:
    ChildEditorSession(std::shared_ptr<ChildEditorCore> core, vst3_abi::ComPtr<vst3_abi::IRunLoop> run_loop,
                       vst3_abi::ComPtr<vst3_abi::ITimerHandler> timer,
                       vst3_abi::ComPtr<vst3_abi::IEventHandler> events);
    ~ChildEditorSession() override;
    ChildEditorSession(const ChildEditorSession&) = delete;
    ChildEditorSession& operator=(const ChildEditorSession&) = delete;

    bool offer(SessionMessage message) override;
    // Unregisters both handlers, finishes an open edit gesture and destroys the window.
    void close() noexcept override;

    // For tests: the window's id (0 once closed), the frames made so far and the last one shown.
    std::uint32_t window_id() const;
    std::uint64_t frames() const;
    std::vector<std::uint32_t> last_frame() const;

private:
    std::shared_ptr<ChildEditorCore> core_;
    vst3_abi::ComPtr<vst3_abi::IRunLoop> run_loop_;
    vst3_abi::ComPtr<vst3_abi::ITimerHandler> timer_;
    vst3_abi::ComPtr<vst3_abi::IEventHandler> events_;
    bool closed_ = false;
};

// None when the size or scale is out of bounds, the frame offers no IRunLoop, the window cannot
// be opened or a registration is refused.
std::unique_ptr<ChildEditorSession> open_child_editor(std::unique_ptr<EditorHostLink> link,
                                                      vst3_abi::IPlugFrame* frame, std::uintptr_t parent,
                                                      std::uint32_t width, std::uint32_t height, float scale);

}  // namespace player_kit::vst::x11
