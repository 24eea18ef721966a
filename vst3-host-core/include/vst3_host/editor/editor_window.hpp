// EditorWindow: a hosted plug-in's native editor in a top-level X11 window of its own, on the
// thread "vst3-editor". The thread creates the window, attaches the view with
// "X11EmbedWindowID", runs the run loop the view registers its descriptors and timers with,
// forwards size changes both ways and tears the view down.
//
//   auto window = open_editor_window(insert, {.title = "Amp", .content_scale = 2.0f});
//   if (!window) show(window.error().message);
//   ...
//   if (!(*window)->alive()) window->reset();   // the user closed it
//   window->reset();                            // or close it: joins the thread
//
// Opening waits until the view is attached or has failed; after that nothing is reported: the
// thread just ends and clears the alive flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "vst3_host/model/host_error.hpp"
#include "vst3_host/runtime/hosted_insert.hpp"

namespace vst3_host {

inline constexpr std::uint32_t kEditorDefaultWidth = 960;
inline constexpr std::uint32_t kEditorDefaultHeight = 600;
inline constexpr std::uint32_t kEditorLoopPeriodMs = 16;

struct EditorWindowOptions {
    std::string title;
    float content_scale = 1.0f;
};

class EditorWindow {
public:
    ~EditorWindow();  // closes
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // False once the editor thread has ended, for whatever reason.
    bool alive() const { return alive_->load(); }
    // The X window id of the top-level window.
    std::uint32_t window_id() const { return window_id_; }

    // What the owner, the frame and the editor thread share (defined with the thread).
    struct Signals;

private:
    friend std::expected<std::unique_ptr<EditorWindow>, HostError> open_editor_window(
        const HostedInsert&, EditorWindowOptions);
    friend void close_editor_window(EditorWindow&);

    EditorWindow(HostedInsert insert, std::shared_ptr<std::atomic<bool>> alive,
                 std::shared_ptr<Signals> signals, std::thread thread, std::uint32_t window_id);

    HostedInsert insert_;
    std::shared_ptr<std::atomic<bool>> alive_;
    std::shared_ptr<Signals> signals_;
    std::thread thread_;
    std::uint32_t window_id_ = 0;
};

std::expected<std::unique_ptr<EditorWindow>, HostError> open_editor_window(
    const HostedInsert& insert, EditorWindowOptions options);

// Sets the close flag and joins the editor thread; again, it returns at once.
void close_editor_window(EditorWindow& window);

}  // namespace vst3_host
