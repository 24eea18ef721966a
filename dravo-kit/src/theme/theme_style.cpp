// How a theme becomes the toolkit's style, and installing it.
#include <limits>

#include "dravo/theme/color_mix.hpp"
#include "dravo/theme/theme.hpp"

namespace dravo {
namespace {

constexpr float kWidgetRadius = 6.0f;
constexpr float kWindowRadius = 10.0f;

// Fills WidgetVisuals by position. border and text have the same type, so swapping them would
// compile and go unnoticed.
gui::WidgetVisuals state(gui::Color32 fill, gui::Color32 weak, gui::Stroke border, gui::Stroke text,
                         gui::CornerRadius corners) {
    return {fill, weak, border, text, corners, 0.0f};
}

// Starts over from the toolkit's preset, so earlier visuals not written here are lost, apart from
// text rendering, which is saved before the assignment and put back after it.
void write_visuals(const Theme& t, gui::Visuals& v, bool square) {
    const gui::TextRendering kept = v.text_rendering;
    v = t.dark ? gui::dark_visuals() : gui::light_visuals();
    v.text_rendering = kept;

    const gui::Color32 shadow = gui::Color32::black_alpha(t.dark ? 150 : 38);
    const float blur = t.dark ? 36.0f : 30.0f;
    v.panel_fill = t.background;
    // theme_from_style reads this field back by blending it over panel_fill; an opaque surface
    // comes back unchanged.
    v.faint_bg_color = t.surface;
    v.window_fill = t.surface_raised;
    v.extreme_bg_color = t.surface_raised;
    v.text_edit_bg_color = t.surface_raised;
    v.override_text_color = t.text;
    v.weak_text_color = t.text_muted;
    v.selection = {t.accent, {1.0f, t.on_accent}};
    v.hyperlink_color = t.accent_strong;
    v.error_fg_color = t.error;
    v.warn_fg_color = t.warning;
    v.window_stroke = {1.0f, t.border};
    // A zero radius also serves as the record that square was asked for: apply_theme_visuals and
    // apply_theme read it back.
    v.window_corner_radius = gui::CornerRadius::same(square ? 0.0f : kWindowRadius);
    v.menu_corner_radius = v.window_corner_radius;
    v.window_shadow = {{0.0f, 10.0f}, blur, 0.0f, shadow};
    v.popup_shadow = {{0.0f, t.dark ? 14.0f : 10.0f}, blur, 0.0f, shadow};
    v.text_cursor = {1.5f, t.accent_strong};
    v.focus_stroke = {1.5f, t.accent_strong};
    v.focus_stroke_weak = {1.0f, t.text_muted};
    v.slider_trailing_fill = true;
    v.handle_shape = gui::HandleShape::Circle;
    v.slider_rail_height = 3.0f;
    v.interact_cursor_hand = false;

    const gui::CornerRadius r = gui::CornerRadius::same(square ? 0.0f : kWidgetRadius);
    gui::Widgets& w = v.widgets;
    w.noninteractive.bg_stroke = {1.0f, t.border};
    w.noninteractive.fg_stroke = {1.0f, t.text};
    // When not square, the preset's radius stays.
    if (square) w.noninteractive.corner_radius = {};
    w.noninteractive.expansion = 0.0f;
    // The resting fill lies between surface and control: red of the dark theme is 21 * 0.65 + 38 *
    // 0.35 = 26.95, stored as 27.
    w.inactive = state(t.surface, mix_rgb(t.surface, t.control, 0.35f), {1.0f, mix_rgb(t.surface, t.border, 0.55f)},
                       {1.25f, t.text}, r);
    // The weak fill here is a tint of surface_raised, not theme.control, while theme_from_style
    // reads control from this field. The exact theme therefore has to come from a ThemeSnapshot.
    w.hovered = state(mix_rgb(t.surface, t.accent, t.dark ? 0.14f : 0.06f),
                      mix_rgb(t.surface_raised, t.accent, t.dark ? 0.14f : 0.07f),
                      {1.0f, mix_rgb(t.border, t.accent, 0.55f)}, {1.5f, t.accent_strong}, r);
    w.active = state(t.accent_tint, t.accent_tint, {1.0f, t.accent}, {1.5f, t.accent_strong}, r);
    // A copy, so it has to follow the assignment of active.
    w.open = w.active;
}

// Unlike the visuals, spacing is not reset first: fields not written here, such as
// interact_size.x, keep the style's values.
void write_spacing(const Theme& t, gui::Spacing& s) {
    const bool c = t.comfortable;
    s.item_spacing = c ? gui::Vec2{8.0f, 8.0f} : gui::Vec2{6.0f, 4.0f};
    s.button_padding = c ? gui::Vec2{10.0f, 5.0f} : gui::Vec2{8.0f, 3.0f};
    // theme_from_style treats 28 and up as comfortable, so the compact height must stay below that
    // limit.
    s.interact_size.y = c ? 28.0f : 24.0f;
    s.icon_width = c ? 16.0f : 14.0f;
    s.icon_width_inner = c ? 10.0f : 8.0f;
    s.icon_spacing = c ? 8.0f : 6.0f;
    s.menu_margin = 5.0f;

    gui::ScrollStyle& b = s.scroll;
    b.floating = true;
    b.bar_width = 10.0f;
    b.handle_min_length = 12.0f;
    b.bar_inner_margin = 4.0f;
    b.bar_outer_margin = 0.0f;
    b.floating_width = 2.0f;
    b.floating_allocated_width = 6.0f;
    b.dormant_background_opacity = 1.0f;
    b.active_background_opacity = 1.0f;
    b.interact_background_opacity = 0.6f;
    b.dormant_handle_opacity = 1.0f;
    b.active_handle_opacity = 1.0f;
    b.interact_handle_opacity = 0.6f;
    b.foreground_color = false;
}

void write_motion(const Theme& t, gui::Style& style) {
    if (t.reduced_motion) {
        // Zero is how reduced motion is stored in a style; theme_from_style turns a time of zero
        // or less back into reduced_motion.
        style.animation_time = 0.0f;
        style.scroll_animation = {std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
    } else {
        style.animation_time = 0.14f;
        style.scroll_animation = {1000.0f, 0.1f, 0.3f};
    }
}

gui::ThemePreference preference(const Theme& t) {
    return t.dark ? gui::ThemePreference::Dark : gui::ThemePreference::Light;
}

// Gives the stored style of one theme the current text-rendering options, replacing it only
// when they differ.
void carry_text_rendering(gui::Context& ctx, gui::ThemePreference which, const gui::TextRendering& rendering) {
    const auto& stored = ctx.style_of(which);
    if (stored && stored->visuals.text_rendering == rendering) return;
    // The stored style is held through a shared pointer, so it is copied and replaced rather than
    // edited in place. With no stored style, the toolkit's default for that theme is the starting
    // point.
    auto copy = std::make_shared<gui::Style>(stored ? *stored : *gui::default_style(which));
    copy->visuals.text_rendering = rendering;
    ctx.set_style_of(which, std::move(copy));
}

}  // namespace

void write_theme_style(const Theme& theme, gui::Style& style, bool square) {
    write_visuals(theme, style.visuals, square);
    write_spacing(theme, style.spacing);
    style.interaction.tooltip_delay = 0.45f;
    write_motion(theme, style);
}

// Keeps the corner choice the style already has; the argument is read before write_visuals
// overwrites that radius.
void apply_theme_visuals(const Theme& theme, gui::Style& style) {
    write_theme_style(theme, style, style.visuals.window_corner_radius.is_zero());
}

// Overlays control and menu settings on a themed style. Run it after write_theme_style, which
// writes many of the same fields and would undo it; apply_menu_popup_style keeps that order.
void apply_control_spacing(gui::Style& style, const Theme& theme) {
    gui::Visuals& v = style.visuals;
    gui::Widgets& w = v.widgets;
    for (gui::WidgetVisuals* s : {&w.inactive, &w.hovered, &w.active, &w.open}) s->bg_stroke = {0.0f, {}};
    w.inactive.weak_bg_fill = gui::Color32::transparent();

    gui::Spacing& sp = style.spacing;
    sp.interact_size.y = 28.0f;
    sp.button_padding = {8.0f, 4.0f};
    sp.item_spacing.y = 2.0f;
    sp.menu_margin = 6.0f;
    sp.menu_width = 232.0f;
    // Rounded even in a square style; window_corner_radius is left alone, so a zero there still
    // marks the style as square.
    v.menu_corner_radius = gui::CornerRadius::same(6.0f);

    v.window_fill = theme.surface_raised;
    v.window_stroke = {1.0f, theme.border};
    v.popup_shadow = theme.dark ? gui::Shadow{{0.0f, 18.0f}, 44.0f, 0.0f, gui::Color32::black_alpha(168)}
                                : gui::Shadow{{0.0f, 14.0f}, 36.0f, 0.0f, gui::Color32::black_alpha(36)};

    w.hovered.weak_bg_fill = theme.accent_tint;
    w.open.weak_bg_fill = theme.accent_tint;
    w.hovered.corner_radius = gui::CornerRadius::same(3.0f);
}

void apply_menu_popup_style(Theme theme, gui::Style& style) {
    apply_theme_visuals(theme, style);
    apply_control_spacing(style, theme);
}

void apply_theme(const Theme& theme, gui::Context& ctx, bool square) {
    const ThemeSnapshot* installed = ctx.memory().find<ThemeSnapshot>(theme_memory_id());
    const std::shared_ptr<const gui::Style> current = ctx.style();
    // Skips the work when nothing moved. The style is compared by pointer, so replacing the
    // context's style since the last install, even with an equal one, leads to a reinstall.
    const bool unchanged = ctx.theme() == preference(theme) &&
                           current->visuals.window_corner_radius.is_zero() == square && installed &&
                           installed->theme == theme && installed->style == current;
    if (unchanged) return;

    auto style = std::make_shared<gui::Style>(*current);
    write_theme_style(theme, *style, square);

    const gui::TextRendering rendering = current->visuals.text_rendering;
    // Both stored styles get the rendering options, so a later switch between dark and light keeps
    // them.
    carry_text_rendering(ctx, gui::ThemePreference::Dark, rendering);
    carry_text_rendering(ctx, gui::ThemePreference::Light, rendering);
    ctx.set_theme(preference(theme));

    std::shared_ptr<const gui::Style> installed_style = std::move(style);
    // Context and snapshot are given the same pointer, which the check above relies on. set_style
    // has to come before the move below, which leaves installed_style empty.
    ctx.set_style(installed_style);
    ctx.memory().insert_temp(theme_memory_id(), ThemeSnapshot{theme, std::move(installed_style)});
}

}  // namespace dravo
