// The object behind an editor view: the view's shared record (host frame, session, run-loop
// timer), the session an attached view runs, the messages it is told, and the one frame step the
// embedding roads share.
//
//   auto shared = std::make_shared<EditorShared>();          // per view, registered with the link
//   send_session_message(*shared, SessionMessage{ResizeMessage{1202, 824}});
//   shared->close_session();                                 // joins the editor's thread
//
// Lock order of a frame: the app's mutex (tried, never waited for), then the toolkit's ImGui
// gate; both are left before the pass's host edits are sent and the frame is rendered.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "gui/context.hpp"
#include "gui/input.hpp"
#include "player_kit/vst/controller_link.hpp"
#include "player_kit/vst/host_link.hpp"
#include "raster/renderer/renderer.hpp"
#include "support/channel.hpp"
#include "support/poisonable_mutex.hpp"
#include "vst3_abi/com_ptr.hpp"
#include "vst3_abi/plug_view.hpp"

namespace player_kit::vst {

inline constexpr std::uint32_t kMaxEditorSide = 8192;
inline constexpr std::uint64_t kMaxEditorPixels = 16'777'216;
inline constexpr float kMinEditorScale = 0.5f;
inline constexpr float kMaxEditorScale = 4.0f;
inline constexpr std::size_t kSessionChannelCapacity = 8;
// A frame skipped because the app's mutex was busy is tried again this much later.
inline constexpr std::chrono::milliseconds kBusyRetry{16};

// The stored factor within 0.5..4; a non-finite one counts as 1.
float clamp_editor_scale(float scale);
// One side in pixels: rounded to nearest, halves away from zero, at least 1, at most `max`.
std::uint32_t physical_side(std::uint32_t logical, float scale, std::uint32_t max = 0xFFFFFFFFu);
// Both sides within 1..8192 and at most 16,777,216 pixels.
bool editor_size_fits(std::uint64_t width, std::uint64_t height);

struct ResizeMessage {
    std::uint32_t width = 0;  // physical pixels
    std::uint32_t height = 0;
};
struct ScaleMessage {
    float scale = 1.0f;
};
struct FocusMessage {
    bool focused = true;
};
struct CloseMessage {};
using SessionMessage = std::variant<ResizeMessage, ScaleMessage, FocusMessage, CloseMessage>;

// What a road does with a finished frame.
class EditorFrameSink {
public:
    virtual ~EditorFrameSink() = default;
    virtual void present(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height) = 0;
    // The frame with the rows [first_row, end_row) that may differ from the frame made before it
    // (a sink that kept what it was last given in full may send only those on); by default, the
    // whole frame.
    virtual void present_rows(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height,
                              std::uint32_t first_row, std::uint32_t end_row) {
        (void)first_row, (void)end_row;
        present(pixels, width, height);
    }
    virtual void cursor(gui::CursorIcon icon) = 0;
};

struct EditorFrameState {
    EditorFrameState(std::unique_ptr<EditorHostLink> link, std::uint32_t width, std::uint32_t height, float scale,
                     std::uint8_t bgra_order);
    ~EditorFrameState();

    raster::RasterRenderer renderer;
    std::vector<std::uint32_t> pixels;
    std::chrono::steady_clock::time_point started;
    std::optional<std::chrono::steady_clock::time_point> next_repaint;
    std::unique_ptr<gui::Context> context;
    std::unique_ptr<EditorHostLink> link;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    float scale = 1.0f;
    bool focused = true;
    bool first_frame_done = false;
    // Input read while the app's mutex was busy, replayed before the next frame's own.
    std::vector<gui::Event> carried_events;
    std::vector<HostEdit> edits;  // the pass's, sent after the locks are left
    std::uint64_t frames = 0;
    std::uint64_t busy_skips = 0;
};

enum class FrameStep : std::uint8_t { NotDue, Made, Busy, Poisoned };

// One frame step: runs the pass, sends its edits, renders and hands the frame to `sink`.
// `screen_from_size`: the road leaves the screen rectangle to the step (frame-surface road).
FrameStep run_editor_frame(EditorFrameState& state, gui::RawInput raw, bool host_request, EditorFrameSink& sink,
                           bool screen_from_size);

// What a road's session answers: the messages of the view and its close.
class EditorSession {
public:
    virtual ~EditorSession() = default;
    virtual bool offer(SessionMessage message) = 0;
    virtual void close() noexcept = 0;
};

// A frame-surface session: the "dravo-editor" thread and what reaches it.
struct FrameSurfaceSession final : EditorSession {
    FrameSurfaceSession(support::Sender<SessionMessage> sender, std::shared_ptr<std::atomic<bool>> stop,
                        std::thread thread);
    ~FrameSurfaceSession() override;
    FrameSurfaceSession(const FrameSurfaceSession&) = delete;
    FrameSurfaceSession& operator=(const FrameSurfaceSession&) = delete;

    // Offered without waiting; false when eight are pending or the thread is gone.
    bool offer(SessionMessage message) override;
    // Stops and joins the thread; a second close does nothing.
    void close() noexcept override;

    support::Sender<SessionMessage> sender;
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread thread;
    bool closed = false;
};

// The view's shared record: three slots, each under its own lock.
class EditorShared final : public EditorShare {
public:
    EditorShared() = default;
    ~EditorShared() override;

    // The session, the timer and the frame, for the instance's terminate.
    void close_editor() noexcept override;
    // Unregisters the timer, takes the session out and closes it.
    void close_session() noexcept;

    // Replaces the frame (the caller added the new reference); false when the slot is poisoned.
    bool store_host_frame(vst3_abi::ComPtr<vst3_abi::IPlugFrame> frame);
    void release_host_frame() noexcept;
    vst3_abi::ComPtr<vst3_abi::IPlugFrame> host_frame();

    bool session_open();
    // Stores a new session unless one is there, the slot is poisoned or `closing` is set.
    bool store_session(std::unique_ptr<EditorSession> session, const ControllerLink& link);
    void send(SessionMessage message);

    void unregister_timer() noexcept;
    // The frame-surface road: a timer on the frame's run loop, replacing any other.
    void update_timer(bool frame_surface, const std::shared_ptr<ControllerLink>& link);
    bool timer_registered();
    // The open session, for tests that look inside a road.
    EditorSession* session_for_tests();

private:
    support::PoisonableMutex frame_mutex_;
    vst3_abi::ComPtr<vst3_abi::IPlugFrame> frame_;
    support::PoisonableMutex session_mutex_;
    std::unique_ptr<EditorSession> session_;
    support::PoisonableMutex timer_mutex_;
    std::optional<RunLoopTimer> timer_;
};

// Drops what no session may take: a Resize outside the editor's bounds, a Scale not finite.
bool session_message_valid(const SessionMessage& message);

}  // namespace player_kit::vst
