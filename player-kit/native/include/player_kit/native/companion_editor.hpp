// The companion editor window: a hosted insert's embedded editor, drawn by the plug-in into
// frames, shown in a second window of the program sized to the monitor. The window body shows
// the newest frame as a texture (a connecting placeholder until the first one), keeps the
// plug-in's view sized to the space it is given and forwards pointer, wheel, key, text and focus
// input together with the theme and language hints.
//
//   CompanionEditorWindow window;                      // kept between frames
//   show_companion_editor(window, root_ui, slot);      // once per main-window frame
//
// Input positions and wheel deltas leave in the frame's own pixels: (point − rect min) ×
// (logical / rect size) × content scale.
//
// TESSALY_COMPANION_TRACE=<folder> (for window tests that drive the program from outside) notes
// the window's passes and writes the next frame it takes into that folder; unset, it does nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "audio_out/insert_host.hpp"
#include "gui/geometry.hpp"
#include "gui/response.hpp"
#include "gui/texture.hpp"
#include "gui/ui.hpp"

namespace player_kit {

// The frame surface never makes a side longer than this; a longer one is not a frame of it.
inline constexpr std::uint32_t kMaxEditorFrameSide = 8192;
inline constexpr double kCompanionRepaintSeconds = 0.025;
inline constexpr std::uint8_t kCompanionPlaceholderIcon = 100;
inline constexpr std::string_view kCompanionViewId = "player-companion";

// The per-editor display state, reset whenever another editor is attached.
struct EmbeddedEditorView {
    std::optional<gui::TextureHandle> texture;
    std::uint64_t frame_serial = 0;
    std::uint32_t last_width = 0;
    std::uint32_t last_height = 0;
    float last_scale = 0.0f;
    bool held = false;          // a press that began inside the view is still down
    bool hovered_before = false;
    bool focused = false;
    std::optional<bool> last_dark;
    std::optional<std::uint8_t> last_language;
};

struct EditorViewParams {
    std::string_view id = kCompanionViewId;  // also names the texture
    std::pair<std::uint32_t, std::uint32_t> requested{0, 0};
    gui::Vec2 minimum{320.0f, 220.0f};
    float corner_radius = 0.0f;
    std::uint8_t icon = kCompanionPlaceholderIcon;
    std::uint8_t language = 10;  // 10: follow the active language
};

// The placeholder caption by language index (0 English .. 9 Russian; anything else English).
std::string_view editor_connecting_text(std::uint8_t language);

// Sends hint 6 on a theme change and hint 7 on a language change; the language index in use.
std::uint8_t sync_embedded_editor_hints(EmbeddedEditorView& view, const gui::Context& ctx, std::uint8_t language,
                                        audio_out::InsertEmbeddedEditor& editor);
// Takes a frame newer than the view's serial into the texture "dravo-hosted-<id>". The plug-in's
// pixels are premultiplied already and go up unchanged; a frame with a zero or oversized side or
// too few bytes is dropped.
void refresh_embedded_frame_texture(EmbeddedEditorView& view, gui::Context& ctx, std::string_view id,
                                    audio_out::InsertEmbeddedEditor& editor);

// The logical size and content scale the view asks of the plug-in for a rectangle of `rect`
// points at `pixels_per_point`.
struct EditorViewScale {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float scale = 1.0f;
};
EditorViewScale embedded_view_scale(gui::Vec2 rect, std::pair<std::uint32_t, std::uint32_t> requested,
                                    float pixels_per_point);

gui::Response show_embedded_editor_view(EmbeddedEditorView& view, gui::Ui& ui,
                                        audio_out::InsertEmbeddedEditor& editor, const EditorViewParams& params,
                                        bool take_focus);

// The companion window's size for an editor of `editor` pixels: the editor clamped to
// 600..1700 × 340..1060 and scaled into the monitor less its margins (1368 × 805 without a
// usable monitor size). The minimum never exceeds the opening size.
struct CompanionWindowSize {
    std::pair<std::uint32_t, std::uint32_t> editor{0, 0};  // clamped
    float scale = 1.0f;
    gui::Vec2 inner;
    gui::Vec2 minimum;
};
CompanionWindowSize companion_window_size(std::pair<std::uint32_t, std::uint32_t> editor,
                                          std::optional<gui::Vec2> monitor);

// What the window reads of the insert slot each frame.
struct CompanionInsert {
    bool loaded = false;
    std::string name;  // the loaded insert's name; empty when it has none
    audio_out::InsertEmbeddedEditor* editor = nullptr;
    std::uint64_t editor_serial = 0;  // a new value for every editor the slot opens
};

class CompanionEditorHost {
public:
    virtual ~CompanionEditorHost() = default;
    virtual CompanionInsert companion_insert() = 0;
    // Closes the insert's editors; the plug-in stays loaded.
    virtual void close_insert_editors() = 0;
};

// The shell counts a repaint delay from the end of painting; the window takes the time painting
// cost the last frame off its next delay, so it keeps its 40 frames a second also where painting
// is slow (a software renderer).
struct CompanionPacing {
    std::optional<double> last_pass;  // the context's time of the last pass
    double last_delay = kCompanionRepaintSeconds;
};
// The delay to ask for at a pass at `now`.
double companion_repaint_delay(CompanionPacing& pacing, double now);

struct CompanionEditorWindow {
    bool bound = false;
    std::uint64_t bound_editor = 0;  // the slot's serial of the bound editor
    EmbeddedEditorView view;
    bool first_frame = false;  // the window asks for focus on its first frame
    CompanionPacing pacing;
};

// Once per frame of the main window, after the panels.
void show_companion_editor(CompanionEditorWindow& window, gui::Ui& ui, CompanionEditorHost& host);

}  // namespace player_kit
