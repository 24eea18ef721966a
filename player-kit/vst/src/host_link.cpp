/*
 * Links the editor's frames to the host: it locks the app, prepares the context, runs the
 * interface and turns its results into host edits. A level change opens an edit, further changes
 * report values, and letting go of the primary button closes it. Edits are sent at once or queued
 * on the controller link, depending on the sink. Queued ones can be flushed by a timer registered
 * on the host's run loop, which is found through the plug-in frame.
 */
#include "player_kit/vst/host_link.hpp"

#include <bit>
#include <utility>

#include "gui/interaction.hpp"
#include "player_kit/vst/entry_guard.hpp"
#include "player_kit/vst/reference_count.hpp"

namespace player_kit::vst {

using vst3_abi::ComPtr;
using vst3_abi::tresult;

namespace {

std::atomic<std::int64_t> live_handlers{0};

// Comparing bits rather than floats lets a NaN equal itself, so it does not look like a change on
// each check.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

}  // namespace

void send_host_edit(const HostEditSink& sink, HostEdit edit) {
    if (!sink.link) return;
    if (sink.direct)
        send_host_edit_now(*sink.link, edit);
    else
        queue_host_edit(*sink.link, edit);
}

gui::Id host_finish_request_id() { return gui::Id::from("player-host-finish"); }

// Tries the lock without waiting, so a frame is not held up by another holder. An app without
// callbacks is reported as Poisoned, like a broken lock.
std::expected<LockedApp, AppLockFailure> lock_app_for_frame(SharedApp& app) {
    auto guard = app.mutex.try_lock();
    if (!guard)
        return std::unexpected(guard.error() == support::LockFailure::Busy ? AppLockFailure::Busy
                                                                          : AppLockFailure::Poisoned);
    if (!app.callbacks) return std::unexpected(AppLockFailure::Poisoned);
    return LockedApp{std::move(*guard), *app.callbacks};
}

EditorHostLink::EditorHostLink(PluginAppHandle app, HostEditSink sink)
    : app_(std::move(app)), sink_(std::move(sink)), last_ui_pass_(std::chrono::steady_clock::now()) {}

EditorHostLink::~EditorHostLink() = default;

// Runs the callback on the first frame and afterwards only when a finish was requested. The
// request is removed as it is read, so it takes effect once.
void EditorHostLink::prepare_frame(LockedApp& app, gui::Context& ctx) {
    const std::uint8_t finish = ctx.memory().get_temp<std::uint8_t>(host_finish_request_id()).value_or(kThemeKeep);
    ctx.memory().remove<std::uint8_t>(host_finish_request_id());
    if (finish == kThemeKeep && prepared_) return;
    app.callbacks.prepare_editor_frame(ctx, !prepared_, finish);
    prepared_ = true;
}

// A drag that changes the level in three frames yields BeginEdit, three PerformEdits and, on
// release, EndEdit.
void EditorHostLink::run_ui(LockedApp& app, gui::Ui& ui, std::vector<HostEdit>& edits) {
    last_ui_pass_ = std::chrono::steady_clock::now();
    const EditorFrameResult result = app.callbacks.run_editor_ui(ui);
    // A pass that will be discarded reports nothing and leaves edit_open_ as it was.
    if (ui.ctx().input().will_discard()) return;
    if (result.document_changed) edits.push_back({HostEditKind::ValuesChanged, 0, 0.0});
    if (result.level_changed) {
        if (!edit_open_) {
            edit_open_ = true;
            edits.push_back({HostEditKind::BeginEdit, 0, 0.0});
        }
        edits.push_back({HostEditKind::PerformEdit, 0, static_cast<double>(result.level)});
    }
    // The edit stays open while the button is held, even in frames without a change. With the
    // button up, a change opens and closes its edit in the same pass.
    if (ui.ctx().interaction().pointer().button_down(gui::PointerButton::Primary)) return;
    if (edit_open_) {
        edit_open_ = false;
        edits.push_back({HostEditKind::EndEdit, 0, 0.0});
    }
}

void EditorHostLink::send(std::span<const HostEdit> edits) const {
    for (const HostEdit& edit : edits) send_host_edit(sink_, edit);
}

bool EditorHostLink::needs_frame() {
    const auto& output = *app_.output;
    const std::uint8_t live = output.live.load(std::memory_order_relaxed);
    const std::uint32_t level = bits(output.level.load(std::memory_order_relaxed));
    const std::uint32_t peak = bits(output.peak.load(std::memory_order_relaxed));
    const float tempo_value = output.host_tempo.load(std::memory_order_relaxed);
    // Zero, negative and NaN tempos all become 0, so moving between them is no change.
    const std::uint32_t tempo = tempo_value > 0.0f ? bits(tempo_value) : 0;
    const bool changed = live != last_live_ || level != last_level_ || peak != last_peak_ || tempo != last_tempo_;
    // Remembered on each call, so a change is reported once; calling this twice for one frame
    // would lose it.
    last_live_ = live;
    last_level_ = level;
    last_peak_ = peak;
    last_tempo_ = tempo;
    // Even with nothing new, a frame becomes due once kIdleFramePeriod has passed since the last
    // pass.
    return live != 0 || changed || edit_open_ ||
           std::chrono::steady_clock::now() - last_ui_pass_ >= kIdleFramePeriod;
}

// For an editor that ends in mid-drag. The flag is cleared before sending, so a second call does
// nothing.
void EditorHostLink::finish_pending_edit() {
    if (!edit_open_) return;
    edit_open_ = false;
    send_host_edit(sink_, {HostEditKind::EndEdit, 0, 0.0});
}

EditorTimerHandler::EditorTimerHandler(std::shared_ptr<ControllerLink> link) : link_(std::move(link)) {
    live_handlers.fetch_add(1);
}

EditorTimerHandler::~EditorTimerHandler() { live_handlers.fetch_sub(1); }

tresult EditorTimerHandler::queryInterface(const vst3_abi::TUID iid, void** obj) noexcept {
    return guard_result({}, "queryInterface", [&] {
        if (obj == nullptr) return vst3_abi::kInvalidArgument;
        *obj = nullptr;
        if (iid == nullptr) return vst3_abi::kInvalidArgument;
        if (!vst3_abi::uid_equals(iid, vst3_abi::FUnknown::iid) && !vst3_abi::uid_equals(iid, ITimerHandler::iid))
            return vst3_abi::kNoInterface;
        // The reference is added only once the interface is known to match, so a refused query
        // leaves the count alone.
        add_reference(references_);
        *obj = static_cast<ITimerHandler*>(this);
        return vst3_abi::kResultOk;
    });
}

std::uint32_t EditorTimerHandler::addRef() noexcept { return reported_count(add_reference(references_)); }

std::uint32_t EditorTimerHandler::release() noexcept {
    const std::int64_t now = drop_reference(references_);
    if (now == 0) delete this;
    return now < 0 ? 0 : reported_count(now);
}

void EditorTimerHandler::onTimer() noexcept {
    try {
        if (link_) flush_host_edits(*link_);
    } catch (...) {
    }
}

// Returns nothing when the host has no frame, offers no run loop or refuses the timer; the caller
// then has to rely on other flushes.
std::optional<RunLoopTimer> register_run_loop_timer(vst3_abi::IPlugFrame* frame, std::shared_ptr<ControllerLink> link) {
    if (frame == nullptr) return std::nullopt;
    void* raw = nullptr;
    if (frame->queryInterface(vst3_abi::IRunLoop::iid, &raw) != vst3_abi::kResultOk || raw == nullptr)
        return std::nullopt;
    RunLoopTimer timer;
    // queryInterface has already added a reference for the caller, so it is adopted; sharing it
    // would leak one.
    timer.run_loop = ComPtr<vst3_abi::IRunLoop>::adopt(static_cast<vst3_abi::IRunLoop*>(raw));
    timer.handler = ComPtr<vst3_abi::ITimerHandler>::adopt(new EditorTimerHandler(std::move(link)));
    if (timer.run_loop->registerTimer(timer.handler.get(), kHostEditTimerMs) != vst3_abi::kResultOk)
        return std::nullopt;
    return timer;
}

// Both pointers are dropped even if the host's call throws, and an empty timer passes through
// unharmed. The handler must stay alive until the run loop has been told to forget it.
void unregister_run_loop_timer(RunLoopTimer& timer) noexcept {
    try {
        if (timer.run_loop && timer.handler) timer.run_loop->unregisterTimer(timer.handler.get());
    } catch (...) {
    }
    timer.handler.reset();
    timer.run_loop.reset();
}

std::int64_t live_timer_handler_count() noexcept { return live_handlers.load(); }

}  // namespace player_kit::vst
