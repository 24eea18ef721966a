// Window state queries, resizing from the edges of the borderless window, and handing a press to
// the window system's own move and resize loop.
//
//   dravo::handle_window_resize_edges(ctx);          // once per frame, after the title bar
//   if (band.drag_started) dravo::begin_native_window_drag(ctx, dravo::kCaptionHitTest);
#pragma once

#include <optional>

#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/platform_output.hpp"

namespace dravo {

// The window system's hit-test codes: the caption moves the window, the others resize it.
inline constexpr int kCaptionHitTest = 2;
inline constexpr float kResizeCornerZone = 12.0f;
inline constexpr float kResizeEdgeBand = 7.0f;

bool viewport_is_maximized(const gui::Context& ctx);
bool viewport_maximized_flag(const gui::Context& ctx);
// Whether the window has the input focus.
bool read_current_viewport_flag(const gui::Context& ctx);

struct PointerWindowState {
    std::optional<gui::Vec2> pointer;
    bool maximized = false;
    bool fullscreen = false;
    bool primary_pressed = false;  // this frame
    bool operator==(const PointerWindowState&) const = default;
};
PointerWindowState read_pointer_window_state(gui::Context& ctx);

struct EdgeHit {
    int hit_test = 0;  // 10 to 17
    gui::CursorIcon cursor = gui::CursorIcon::Default;
    bool operator==(const EdgeHit&) const = default;
};
// The resize zone of `pointer` in a window whose content is `window`: corners first, then the
// edge bands; nothing inside.
std::optional<EdgeHit> window_edge_at(gui::Rect window, gui::Vec2 pointer);

void handle_window_resize_edges(gui::Context& ctx);
// Sends the toolkit's begin move (code 2) or begin resize (10 to 17) command while the window is
// focused or under the pointer; any other code, or another window in front, does nothing.
void begin_native_window_drag(gui::Context& ctx, int hit_test);

}  // namespace dravo
