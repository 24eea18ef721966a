// What the kit's generic controls share: the flat or raised control look (kept beside the
// installed theme, raised unless a caller chooses flat), the control sizes, the square-corners
// rule, the hover and focus transition and the activation-key consumption of a clicked control.
//
//   dravo::set_control_style(ctx, dravo::ControlStyle::Flat);
//   float h = dravo::kit_transition(ctx, response.id.with("hover"), 0.1f, hovered ? 1 : 0, theme);
//   if (response.clicked_primary() || response.fake_primary_click) dravo::consume_activation_keys(ctx, response);
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "dravo/icons/icon_id.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/accessibility.hpp"
#include "gui/context.hpp"
#include "gui/id.hpp"
#include "gui/response.hpp"
#include "gui/style.hpp"
#include "gui/ui.hpp"

namespace dravo {

enum class ControlStyle : std::uint8_t { Flat = 0, Raised = 1 };

// Shared by buttons and text fields: Default follows the theme's density.
enum class ControlSize : std::uint8_t { Default = 0, Small = 1, Medium = 2, Large = 3, ExtraLarge = 4 };

gui::Id control_style_id();
ControlStyle control_style(const gui::Context& ctx);
void set_control_style(gui::Context& ctx, ControlStyle style);

// Kit widgets round their corners only while the style's windows do.
bool rounding_on(const gui::Style& style);
inline bool rounding_on(const gui::Ui& ui) { return rounding_on(*ui.style()); }

// The eased hover or focus amount (0..1) toward `target` over `seconds`; jumps under reduced motion.
float kit_transition(gui::Context& ctx, gui::Id id, float seconds, float target, const Theme& theme);

// The widget was activated (pointer click or Space/Enter on it while focused).
inline bool activated(const gui::Response& r) { return r.clicked_primary() || r.fake_primary_click; }

// When the window has input focus, the widget has keyboard focus and was clicked (or activated
// by a key), this pass's Space and Enter presses are removed so no other widget reacts to them.
void consume_activation_keys(gui::Context& ctx, const gui::Response& response);

inline gui::WidgetInfo make_info(gui::Role role, std::string label) {
    gui::WidgetInfo info;
    info.role = role;
    info.label = std::move(label);
    return info;
}

// A finite value, else `fallback`.
inline float finite_or(float v, float fallback) { return v == v && v - v == 0.0f ? v : fallback; }

}  // namespace dravo
