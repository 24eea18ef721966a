// The borderless window's own title bar controls: minimize, maximize or restore, and close, as
// three discs at the right of the title bar, with their symbols shown while the pointer is over
// the group. Minimize and maximize act by themselves; closing is the caller's.
//
//   const auto labels = dravo::window_control_labels(language);
//   auto style = dravo::window_control_style(ctx);
//   style.focus = accent;
//   if (dravo::show_window_control_button(bar, style, dravo::viewport_maximized_flag(ctx),
//                                         dravo::read_current_viewport_flag(ctx), labels))
//       quit();
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dravo/i18n/language.hpp"
#include "gui/color.hpp"
#include "gui/containers.hpp"
#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/painter.hpp"
#include "gui/response.hpp"
#include "gui/ui.hpp"

namespace dravo {

enum class WindowControlKind : std::uint8_t { Close = 0, Minimize = 1, MaximizeOrRestore = 2 };

struct WindowControlLabels {
    std::string close;
    std::string minimize;
    std::string maximize;
    std::string restore;
    bool operator==(const WindowControlLabels&) const = default;
};

struct WindowControlStyle {
    gui::Color32 background;
    gui::Color32 text;
    gui::Color32 text_muted;
    gui::Color32 focus;  // the focus ring of the controls
    gui::Color32 border;
    bool operator==(const WindowControlStyle&) const = default;
};

// Geometry of the group, in points.
inline constexpr gui::Vec2 kWindowControlsSize{55.0f, 26.0f};
inline constexpr float kWindowControlPitch = 21.0f;
inline constexpr float kWindowControlRadius = 6.5f;
inline constexpr gui::Vec2 kWindowControlHitSize{20.0f, 26.0f};

// The union of the three controls' hit rectangles, written every frame they are drawn, so the
// edge handling leaves the pointer to them.
struct WindowControlsRect {
    gui::Id viewport;
    gui::Rect rect;
    bool operator==(const WindowControlsRect&) const = default;
};
gui::Id window_controls_rect_id();

WindowControlLabels window_control_labels(Language language);
WindowControlStyle window_control_style(const gui::Context& ctx);

// True when close was clicked (or activated from the keyboard) this frame.
bool show_window_control_button(gui::Ui& ui, const WindowControlStyle& style, bool maximized, bool active,
                                const WindowControlLabels& labels);
// One control; `rect` is its hit rectangle, the disc sits at its centre.
void paint_window_control(const gui::Painter& painter, const WindowControlStyle& style, gui::Rect rect,
                          WindowControlKind kind, bool maximized, bool active, bool group_hovered,
                          const gui::Response& response);
// The disc colour of a control (pressed: 80 % with alpha 204).
gui::Color32 window_control_color(WindowControlKind kind, bool active, bool pressed);

// The application's title bar strip: 44 points high with its margins, filled with `background`.
gui::PanelOptions titlebar_panel_options(const WindowControlStyle& style);
gui::Rect show_panel_with_contents(gui::Ui& ui, const gui::PanelOptions& options,
                                   const std::function<void(gui::Ui&)>& contents);

}  // namespace dravo
