// The pieces a modal dialog, a notice, a card and the status strip are built from: the modal's
// enter animation, safe area, backdrop, shadow and outline, the scrim that turns a press and
// release outside the panel into a dismissal, the notice frame, card colours and decoration, the
// one-point top highlight of raised surfaces and the 29-point status strip panel.
//
//   const dravo::ModalEnter enter = dravo::modal_enter(ctx, id, false);
//   dravo::paint_modal_backdrop(top, theme.dark, enter.progress_fast, dravo_studio::paint_scrim_fill);
//   if (dravo::scrim_dismissed(ctx, id.with("scrim"), scrim, panel)) close();
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "dravo/theme/theme.hpp"
#include "gui/color.hpp"
#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/painter.hpp"
#include "gui/response.hpp"
#include "gui/style.hpp"
#include "gui/ui.hpp"

namespace dravo {

struct ModalEnter {
    float progress_slow = 1.0f;  // ease-out cubic over 0.17 s
    float progress_fast = 1.0f;  // ease-out cubic over 0.13 s
    float spring = 1.0f;         // critically damped over 0.22 s
    float offset = 0.0f;         // 12 × (1 − spring) points
    bool operator==(const ModalEnter&) const = default;
};

// When a modal was first shown in its current run, and the last pass it was shown on.
struct ModalShownSince {
    double start = 0.0;
    std::uint64_t pass = 0;
    bool operator==(const ModalShownSince&) const = default;
};

inline constexpr float kModalRadius = 12.0f;
inline constexpr double kModalEnterSeconds = 0.22;

// The record at a given elapsed time, without memory.
ModalEnter modal_enter_at(double elapsed);
ModalEnter modal_enter(gui::Context& ctx, gui::Id modal_id, bool instant);
double modal_shown_since(gui::Context& ctx, gui::Id key, std::uint64_t pass, double now);

gui::Rect modal_safe_area(const gui::Context& ctx);
gui::Rect modal_safe_area_of(gui::Rect screen);

struct ModalShadow {
    gui::Rect rect;
    gui::CornerRadius radius;
    gui::Shadow shadow;
    bool operator==(const ModalShadow&) const = default;
};
std::optional<ModalShadow> modal_panel_shadow(gui::Rect panel, std::uint8_t corner_radius, bool dark, float opacity);
void paint_modal_shadow(const gui::Painter& painter, const ModalShadow& shadow);

// The scrim fill of the studio surfaces (dravo_studio::paint_scrim_fill), handed in by the
// caller: the studio kit sits above this one.
using ScrimFill = void (*)(const gui::Painter&, gui::Rect, std::uint8_t, bool, float);
void paint_modal_backdrop(gui::Ui& region, bool dark, float opacity, ScrimFill fill);
void paint_modal_outline(const gui::Painter& painter, gui::Rect panel, std::uint8_t corner_radius, const Theme& theme,
                         float opacity);

// The notice at the top of a panel: margins 20, 16, 15, 13, the raised fill and the modal radius
// on the top corners. `contents` receives the frame's inner region and `width`, which it hands to
// the notice row. Returns the frame's rect.
gui::Rect show_notice_frame(gui::Ui& ui, const Theme& theme, float width,
                            const std::function<void(gui::Ui&, float)>& contents);

// True when the modal is to close this frame; `scrim` is the full-screen click response under the panel.
bool scrim_dismissed(gui::Context& ctx, gui::Id scrim_id, const gui::Response& scrim, gui::Rect panel);

struct CardColors {
    gui::Color32 fill;
    gui::Color32 stroke;
    bool operator==(const CardColors&) const = default;
};
CardColors card_colors(const Theme& theme, bool elevated, bool bordered, bool selected, float hover);

void paint_card_decor(const gui::Painter& painter, gui::Rect rect, gui::CornerRadius radius, const Theme& theme,
                      bool highlight, bool focus_ring, std::optional<gui::Color32> overlay);
// A one-point highlight line under the top edge, between the top corners' curves.
void paint_hairline_frame(const gui::Painter& painter, gui::Rect rect, gui::CornerRadius radius, gui::Color32 colour);

inline constexpr float kStatusStripHeight = 29.0f;
// The full-width 29-point strip along the window's bottom edge, with a border line on top.
gui::Rect show_card_frame(gui::Ui& ui, gui::Id panel_id, const std::function<void(gui::Ui&)>& contents);

}  // namespace dravo
