// EmbeddedEditor: a hosted plug-in's editor drawn as an image inside the program's window. The
// plug-in renders through the frame-surface protocol; the UI polls the newest frame, feeds the
// user's input, resizes and focuses the view, and fires the view's run-loop timers from its poll.
// A small thread "vst3-emb-timer" only wakes the UI while timers are registered.
//
//   auto editor = open_embedded_editor(insert, 2.0f, [&] { ui.request_repaint(); });
//   if (!editor) show((*editor).error().message);
//   forward_editor_input(**editor, PointerMoved{10, 20, {}});
//   std::uint64_t seen = 0;
//   if (auto frame = poll_embedded_frame(**editor, seen)) upload(frame->pixels);   // per UI frame
//   editor->reset();   // closes: removed, setFrame(null); then the view, insert and module go
//
// Every operation but polling and sizing does nothing once the editor is closed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "audio_out/insert_host.hpp"

#include "vst3_host/editor/editor_view.hpp"
#include "vst3_host/editor/embedded_editor_shared.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

inline constexpr float kMinContentScale = 0.5f;
inline constexpr float kMaxContentScale = 4.0f;

// The insert port's record: the UI hands the same modifiers to either side.
using InputModifiers = audio_out::InsertEditorModifiers;

// What the UI hands to forward_editor_input.
struct PointerMoved {
    float x = 0, y = 0;
    InputModifiers modifiers{};
};
struct PointerButton {
    std::int32_t button = 0;  // 0 primary, 1 secondary, 2 middle
    bool pressed = false;
    float x = 0, y = 0;
    InputModifiers modifiers{};
};
struct PointerLeft {};
struct Wheel {
    float dx = 0, dy = 0;
    InputModifiers modifiers{};
};
struct Key {
    vst3_abi::SurfaceKey key = vst3_abi::SurfaceKey::Escape;
    bool pressed = false;
    InputModifiers modifiers{};
};
struct Text {
    char32_t character = 0;
    InputModifiers modifiers{};
};
struct DarkAppearance {
    bool dark = false;
};
struct LanguageChange {
    std::int32_t code = 0;  // 0 English .. 9 Russian
};
using EditorInputEvent = std::variant<PointerMoved, PointerButton, PointerLeft, Wheel, Key, Text,
                                      DarkAppearance, LanguageChange>;

// The protocol record for one UI event.
vst3_abi::SurfaceInputEvent build_surface_input(const EditorInputEvent& event);

struct EmbeddedFrame {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class EmbeddedEditor;
using EmbeddedEditorBox = std::unique_ptr<EmbeddedEditor, void (*)(EmbeddedEditor*)>;

// Creates the view, attaches it to a new frame-surface descriptor and starts the timer thread.
std::expected<EmbeddedEditorBox, HostError> open_embedded_editor(const HostedInsert& insert,
                                                                 float content_scale,
                                                                 RepaintCallback repaint);

void forward_editor_input(EmbeddedEditor& editor, const EditorInputEvent& event);
// Queues one event: consecutive pointer moves replace each other; a full queue drops its oldest.
void queue_surface_input(EmbeddedEditor& editor, const vst3_abi::SurfaceInputEvent& event);
// Logical size and scale from the UI; the view gets the physical size (320..3840 x 220..2160).
void resize_embedded_editor(EmbeddedEditor& editor, std::uint32_t width, std::uint32_t height,
                            float scale);
void set_embedded_focus(EmbeddedEditor& editor, bool focused);
// Fires the run-loop timers (when no close is under way), then returns the newest frame when its
// counter differs from `last` (which it updates).
std::optional<EmbeddedFrame> poll_embedded_frame(EmbeddedEditor& editor, std::uint64_t& last);
// The logical size the plug-in asked for (980 x 620 until it asks).
std::pair<std::uint32_t, std::uint32_t> embedded_editor_size(EmbeddedEditor& editor);
EmbeddedEditorShared& embedded_editor_shared(EmbeddedEditor& editor);
// Removes the view and stops the timer thread; a second close returns at once.
void close_embedded_editor(EmbeddedEditor& editor);
// True from the attach until the first close.
bool embedded_editor_alive(const EmbeddedEditor& editor);

}  // namespace vst3_host
