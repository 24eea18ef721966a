// The standalone window's own title bar: product mark, name and model code, the application
// menus, and the window controls; dragging the bar moves the window and a double-click
// maximizes or restores it.
//
//   const TitleBarInputs in = standalone_title_bar_inputs(ctx, identity, mark);
//   if (show_title_bar(root_ui, in, model)) close_window();
#pragma once

#include <functional>
#include <optional>

#include "dravo/shell/window_controls.hpp"
#include "gui/color.hpp"
#include "gui/texture.hpp"
#include "gui/ui.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/product_identity.hpp"

namespace player_kit {

inline constexpr float kTitleBarHeight = 44.0f;
inline constexpr float kTitleDragHeight = 26.0f;
inline constexpr float kProductMarkSide = 27.0f;
inline constexpr std::string_view kTitleBarDragId = "morvek-titlebar-drag";

// What the window hands its title bar each frame.
struct TitleBarInputs {
    dravo::WindowControlStyle style;  // the program's focus colour is the product's accent, opaque
    std::function<void()> drag_hook;  // none in the standalone program: the native drag
    dravo::WindowControlLabels labels;  // in the active language
    bool controls_shown = true;
    std::optional<gui::TextureId> product_mark;
    ProductIdentity identity;
    // Draws the menus inside the bar's row; none: the application menus and their shortcuts.
    std::function<void(gui::Ui&)> menus;
};

// The standalone program's inputs: the kit's control style and labels in the active language
// (English when none is set), the controls shown and the native drag.
TitleBarInputs standalone_title_bar_inputs(const gui::Context& ctx, const ProductIdentity& identity,
                                           std::optional<gui::TextureId> product_mark);

// The frame colour of the bar's hairline: light fills (red byte 128 or more) take the brighter one.
gui::Color32 title_bar_hairline_colour(gui::Color32 fill);

// Returns true when the close control was pressed this frame.
bool show_title_bar(gui::Ui& ui, const TitleBarInputs& in, AppModel& model);

}  // namespace player_kit
