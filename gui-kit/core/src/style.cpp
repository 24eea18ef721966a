/*
 * Builds the dark and light palettes and resolves the text colours read from them. The light
 * palette starts as a copy of the dark one and replaces what differs, so a value added to the dark
 * one reaches both. default_style puts one of the two into a fresh Style, whose other fields keep
 * their defaults, and returns it shared and read-only.
 */
#include "gui/style.hpp"

namespace gui {
namespace {

// Fills the aggregate by position, so the order must match WidgetVisuals; bg and weak share a
// type, and swapping them would still compile.
WidgetVisuals visuals(Color32 bg, Color32 weak, Stroke border, Stroke fg, float radius, float expansion) {
    return {bg, weak, border, fg, CornerRadius::same(radius), expansion};
}

}  // namespace

// An override wins; without one, text takes the noninteractive foreground stroke, gray 140 in the
// dark theme and 80 in the light.
Color32 Visuals::text_color() const {
    return override_text_color.value_or(widgets.noninteractive.fg_stroke.color);
}

Color32 Visuals::weak_text() const {
    // An explicit weak colour is returned as it stands, without weak_text_alpha; the fade below
    // starts from text_color(), so an override there carries over.
    if (weak_text_color) return *weak_text_color;
    return text_color().gamma_multiply(weak_text_alpha);
}

Visuals dark_visuals() {
    Visuals v;
    v.dark_mode = true;
    auto g = Color32::from_gray;
    v.widgets.noninteractive = visuals(g(27), g(27), {1.0f, g(60)}, {1.0f, g(140)}, 2.0f, 0.0f);
    v.widgets.inactive = visuals(g(60), g(60), {0.0f, {}}, {1.0f, g(180)}, 2.0f, 0.0f);
    v.widgets.hovered = visuals(g(70), g(70), {1.0f, g(150)}, {1.5f, g(240)}, 3.0f, 1.0f);
    v.widgets.active = visuals(g(55), g(55), {1.0f, g(255)}, {2.0f, g(255)}, 2.0f, 1.0f);
    v.widgets.open = visuals(g(27), g(45), {1.0f, g(60)}, {1.0f, g(210)}, 2.0f, 0.0f);
    v.selection = {Color32::from_rgb(0, 92, 128), {1.0f, Color32::from_rgb(192, 222, 255)}};
    v.hyperlink_color = Color32::from_rgb(90, 170, 255);
    // Alpha 0 with colour left in adds light under premultiplied blending: over the gray 27 panel
    // it gives 27 + 5 = 32.
    v.faint_bg_color = Color32::from_rgba_premultiplied(5, 5, 5, 0);
    v.extreme_bg_color = g(10);
    v.code_bg_color = g(64);
    v.warn_fg_color = Color32::from_rgb(255, 143, 0);
    v.error_fg_color = Color32::from_rgb(255, 0, 0);
    v.window_corner_radius = CornerRadius::same(6.0f);
    v.window_shadow = {{10.0f, 20.0f}, 15.0f, 0.0f, Color32::black_alpha(96)};
    v.window_fill = g(27);
    v.window_stroke = {1.0f, g(60)};
    v.menu_corner_radius = CornerRadius::same(6.0f);
    v.panel_fill = g(27);
    v.popup_shadow = {{6.0f, 10.0f}, 8.0f, 0.0f, Color32::black_alpha(96)};
    v.text_cursor = {2.0f, Color32::from_rgb(192, 222, 255)};
    // Copies the selection colour as it is now, so selection must be set first.
    v.focus_stroke = {2.0f, v.selection.stroke.color};
    v.focus_stroke_weak = {2.0f, v.selection.stroke.color.gamma_multiply(0.5f)};
    return v;
}

Visuals light_visuals() {
    // The window and menu corner radii are not set again below, so both stay at 6.
    Visuals v = dark_visuals();
    v.dark_mode = false;
    auto g = Color32::from_gray;
    v.widgets.noninteractive = visuals(g(248), g(248), {1.0f, g(190)}, {1.0f, g(80)}, 2.0f, 0.0f);
    v.widgets.inactive = visuals(g(230), g(230), {0.0f, {}}, {1.0f, g(60)}, 2.0f, 0.0f);
    v.widgets.hovered = visuals(g(220), g(220), {1.0f, g(105)}, {1.5f, g(0)}, 3.0f, 1.0f);
    v.widgets.active = visuals(g(165), g(165), {1.0f, g(0)}, {2.0f, g(0)}, 2.0f, 1.0f);
    v.widgets.open = visuals(g(220), g(220), {1.0f, g(160)}, {1.0f, g(0)}, 2.0f, 0.0f);
    v.selection = {Color32::from_rgb(144, 209, 255), {1.0f, Color32::from_rgb(0, 83, 125)}};
    v.hyperlink_color = Color32::from_rgb(0, 155, 255);
    v.faint_bg_color = Color32::from_rgba_premultiplied(5, 5, 5, 0);
    v.extreme_bg_color = g(255);
    v.code_bg_color = g(230);
    v.warn_fg_color = Color32::from_rgb(255, 100, 0);
    v.error_fg_color = Color32::from_rgb(255, 0, 0);
    v.window_shadow = {{10.0f, 20.0f}, 15.0f, 0.0f, Color32::black_alpha(25)};
    v.window_fill = g(248);
    v.window_stroke = {1.0f, g(190)};
    v.panel_fill = g(248);
    v.popup_shadow = {{6.0f, 10.0f}, 8.0f, 0.0f, Color32::black_alpha(25)};
    v.text_cursor = {2.0f, Color32::from_rgb(0, 83, 125)};
    // Set again because the copied strokes still hold the dark selection colour.
    v.focus_stroke = {2.0f, v.selection.stroke.color};
    v.focus_stroke_weak = {2.0f, v.selection.stroke.color.gamma_multiply(0.5f)};
    return v;
}

std::shared_ptr<const Style> default_style(ThemePreference theme) {
    auto style = std::make_shared<Style>();
    // Any preference other than Dark gets the light palette.
    style->visuals = theme == ThemePreference::Dark ? dark_visuals() : light_visuals();
    return style;
}

}  // namespace gui
