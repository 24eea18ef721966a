// What an editor session reaches the player and the host through: the application's editor
// operations once per frame, turned into host edits of the Volume parameter and "values changed",
// and the run-loop timer that delivers the queued edits on the host's thread.
//
//   EditorHostLink link(app_handle, HostEditSink{controller, /*direct=*/false});
//   auto app = lock_app_for_frame(*app_handle.app);          // busy: skip the frame
//   link.prepare_frame(*app, ctx);  ...  link.run_ui(*app, ui, edits);
//   app.reset();  link.send(edits);                           // outside the app's mutex
//
// The host may answer beginEdit or restartComponent with getState or setState on the same
// thread, which takes the app's mutex: edits are therefore collected during the pass and sent
// only after it is released.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui/context.hpp"
#include "gui/ui.hpp"
#include "player_kit/vst/controller_link.hpp"
#include "player_kit/vst/plugin_app.hpp"
#include "vst3_abi/com_ptr.hpp"
#include "vst3_abi/plug_view.hpp"
#include "vst3_abi/run_loop.hpp"

namespace player_kit::vst {

// Where an editor's host edits go: straight to the handler (the editor runs on the host's UI
// thread) or into the controller link's queue (the editor has a thread of its own).
struct HostEditSink {
    std::shared_ptr<ControllerLink> link;
    bool direct = false;
};

void send_host_edit(const HostEditSink& sink, HostEdit edit);

// The id of the one-byte finish request the frame-surface input leaves in the context's memory.
gui::Id host_finish_request_id();

// The application's mutex held for one frame; the callbacks are used only through it.
struct LockedApp {
    support::PoisonableMutex::Guard guard;
    PluginAppCallbacks& callbacks;
};

enum class AppLockFailure : std::uint8_t { Busy, Poisoned };

// One attempt: a state load may hold the mutex for seconds, and the editor thread must not wait
// for it while holding anything else.
std::expected<LockedApp, AppLockFailure> lock_app_for_frame(SharedApp& app);

// Idle editors redraw at least this often, so the meters and status stay current.
inline constexpr std::chrono::milliseconds kIdleFramePeriod{300};

class EditorHostLink {
public:
    EditorHostLink(PluginAppHandle app, HostEditSink sink);
    ~EditorHostLink();
    EditorHostLink(const EditorHostLink&) = delete;
    EditorHostLink& operator=(const EditorHostLink&) = delete;

    const PluginAppHandle& app() const { return app_; }

    // Before the pass: a pending host finish, or the first frame's fonts, theme and repaint hook.
    void prepare_frame(LockedApp& app, gui::Context& ctx);
    // Inside the pass: draws the player and appends what the host must hear to `edits`.
    void run_ui(LockedApp& app, gui::Ui& ui, std::vector<HostEdit>& edits);
    // Outside the app's mutex.
    void send(std::span<const HostEdit> edits) const;
    // Whether the output status moved, a gesture is open or the idle period has passed.
    bool needs_frame();
    // Links are not opened from inside a host's editor.
    void open_url(std::string_view) {}
    // Ends a Volume gesture the editor leaves open.
    void finish_pending_edit();

    bool edit_open() const { return edit_open_; }

private:
    PluginAppHandle app_;
    HostEditSink sink_;
    std::chrono::steady_clock::time_point last_ui_pass_;
    std::uint32_t last_level_ = 0;
    std::uint32_t last_peak_ = 0;
    std::uint32_t last_tempo_ = 0;
    std::uint8_t last_live_ = 0;
    bool edit_open_ = false;
    bool prepared_ = false;
};

// The 16 ms timer an editor registers with the host's run loop to deliver its queued edits.
class EditorTimerHandler final : public vst3_abi::ITimerHandler {
public:
    explicit EditorTimerHandler(std::shared_ptr<ControllerLink> link);
    EditorTimerHandler(const EditorTimerHandler&) = delete;
    EditorTimerHandler& operator=(const EditorTimerHandler&) = delete;

    vst3_abi::tresult queryInterface(const vst3_abi::TUID iid, void** obj) noexcept override;
    std::uint32_t addRef() noexcept override;
    std::uint32_t release() noexcept override;
    void onTimer() noexcept override;

    std::atomic<std::int64_t>& reference_count() { return references_; }

private:
    ~EditorTimerHandler();
    std::atomic<std::int64_t> references_{1};
    std::shared_ptr<ControllerLink> link_;
};

inline constexpr std::uint64_t kHostEditTimerMs = 16;

struct RunLoopTimer {
    vst3_abi::ComPtr<vst3_abi::IRunLoop> run_loop;
    vst3_abi::ComPtr<vst3_abi::ITimerHandler> handler;
};

// The frame's run loop with a new timer handler registered; none when the frame offers no run
// loop or refuses the timer.
std::optional<RunLoopTimer> register_run_loop_timer(vst3_abi::IPlugFrame* frame, std::shared_ptr<ControllerLink> link);
void unregister_run_loop_timer(RunLoopTimer& timer) noexcept;

// Live timer handlers in the process, for leak checks.
std::int64_t live_timer_handler_count() noexcept;

}  // namespace player_kit::vst
