// Studio hardware surfaces: plain painters that add a frame's shapes for panel faces, display
// windows, slots, plates, screws, wells, fitted labels and the dim fill behind dialogs. Sizes are
// logical points; nothing is kept between frames but the generated textures.
//
//   dravo_studio::paint_hardware_panel({gui::Color32::from_rgb(27, 28, 29), SurfaceMaterial::Brushed},
//                                      ui.painter(), panel);
//   dravo_studio::paint_screw(ui.painter(), {panel.min.x + 8, panel.min.y + 8}, 0.6f);
#pragma once

#include <span>
#include <string_view>

#include "dravo_studio/surfaces/textures.hpp"
#include "gui/color.hpp"
#include "gui/font.hpp"
#include "gui/geometry.hpp"
#include "gui/painter.hpp"

namespace dravo_studio {

struct GradientStop {
    float position = 0.0f;  // 0 at the start edge, 1 at the end edge
    gui::Color32 color;
    bool operator==(const GradientStop&) const = default;
};

struct PanelFinish {
    gui::Color32 color;
    SurfaceMaterial material = SurfaceMaterial::Brushed;
    bool operator==(const PanelFinish&) const = default;
};

// A colour in linear light × f, and mixed toward another colour by t.
gui::Color32 linear_times(gui::Color32 c, float f);
gui::Color32 mixed_toward(gui::Color32 c, gui::Color32 target, float t);
// All four stored channels × f, +0.5 and truncated.
gui::Color32 at_opacity(gui::Color32 c, float f);

// One mesh of two vertices per stop across the rect, left to right when `horizontal`, else top
// to bottom.
void paint_gradient_rect(const gui::Painter& painter, gui::Rect rect, bool horizontal,
                         std::span<const GradientStop> stops);
void paint_hardware_panel(const PanelFinish& finish, const gui::Painter& painter, gui::Rect rect);
// The texture tiled from the rect's top-left at one texel per point, never stretched.
void paint_hardware_texture(SurfaceMaterial material, const gui::Painter& painter, gui::Rect rect);
void paint_display_window(const gui::Painter& painter, gui::Rect rect, gui::Color32 screen);
void paint_recessed_slot(const gui::Painter& painter, gui::Rect rect, gui::Color32 color, bool lit);
void paint_label_plate(const gui::Painter& painter, gui::Rect rect);
inline constexpr float kScrewRadius = 4.6f;
void paint_screw(const gui::Painter& painter, gui::Vec2 centre, float slot_angle);
void paint_inset_well(const gui::Painter& painter, gui::Rect rect, gui::Color32 face);

// The size paint_fitted_label settled on and how the text was laid out; nothing drawn when
// `size` is 0.
struct FittedLabel {
    float size = 0.0f;
    bool wrapped = false;
    bool operator==(const FittedLabel&) const = default;
};
// The text centred in the rect: as given when it fits, else shrunk to a half point (6 at least),
// or, for a longer text in a tall enough rect, tried on two lines first.
FittedLabel paint_fitted_label(const gui::Painter& painter, gui::Rect rect, std::string_view text,
                               const gui::FontId& font, gui::Color32 color);

void paint_scrim_fill(const gui::Painter& painter, gui::Rect rect, std::uint8_t corner_radius, bool dark,
                      float opacity);

}  // namespace dravo_studio
