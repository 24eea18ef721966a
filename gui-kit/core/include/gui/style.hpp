// The toolkit style: every visual setting the kit and the toolkit's own drawing read. A context
// holds one dark and one light style as shared immutable objects; changing the look means
// building a new Style and installing it (identity tells whether anything changed).
//
//   auto style = std::make_shared<gui::Style>(*ctx.style());
//   style->spacing.item_spacing = {8, 8};
//   ctx.set_style(std::move(style));
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "gui/color.hpp"
#include "gui/font.hpp"
#include "gui/geometry.hpp"

namespace gui {

struct Stroke {
    float width = 0.0f;
    Color32 color;

    bool operator==(const Stroke&) const = default;
    bool is_visible() const { return width > 0.0f && color.a > 0; }
};

struct Shadow {
    Vec2 offset;
    float blur = 0.0f;
    float spread = 0.0f;
    Color32 color;

    bool operator==(const Shadow&) const = default;
};

// How a widget looks in one interaction state.
struct WidgetVisuals {
    Color32 bg_fill;       // fill of controls that need a clear background (check boxes, sliders)
    Color32 weak_bg_fill;  // the weak fill: buttons and menu rows
    Stroke bg_stroke;      // border
    Stroke fg_stroke;      // text and icons
    CornerRadius corner_radius;
    float expansion = 0.0f;  // how far the frame grows beyond the allocated rect

    bool operator==(const WidgetVisuals&) const = default;
};

struct Widgets {
    WidgetVisuals noninteractive;
    WidgetVisuals inactive;
    WidgetVisuals hovered;
    WidgetVisuals active;
    WidgetVisuals open;

    bool operator==(const Widgets&) const = default;
};

struct Selection {
    Color32 bg_fill;
    Stroke stroke;

    bool operator==(const Selection&) const = default;
};

enum class HandleShape : std::uint8_t { Circle, Rect };

// How text coverage becomes alpha; carried across theme changes untouched.
struct TextRendering {
    float coverage_gamma = 1.0f;
    bool operator==(const TextRendering&) const = default;
};

struct Visuals {
    bool dark_mode = true;
    std::optional<Color32> override_text_color;
    std::optional<Color32> weak_text_color;
    float weak_text_alpha = 0.6f;  // used when weak_text_color is unset
    Widgets widgets;
    Selection selection;
    Color32 hyperlink_color;
    Color32 faint_bg_color;
    Color32 extreme_bg_color;
    std::optional<Color32> text_edit_bg_color;
    Color32 code_bg_color;
    Color32 warn_fg_color;
    Color32 error_fg_color;
    CornerRadius window_corner_radius;
    Shadow window_shadow;
    Color32 window_fill;
    Stroke window_stroke;
    CornerRadius menu_corner_radius;
    Color32 panel_fill;
    Shadow popup_shadow;
    Stroke text_cursor;
    Stroke focus_stroke;       // the 2-point selection-coloured stroke around focused widgets
    Stroke focus_stroke_weak;  // the same at half alpha
    bool slider_trailing_fill = false;
    HandleShape handle_shape = HandleShape::Circle;
    float slider_rail_height = 8.0f;
    bool interact_cursor_hand = false;
    TextRendering text_rendering;

    bool operator==(const Visuals&) const = default;

    // The text colour of the non-interactive state unless overridden.
    Color32 text_color() const;
    // The weak text colour: explicit when set, else the text colour at weak_text_alpha.
    Color32 weak_text() const;
};

struct ScrollStyle {
    bool floating = true;
    float bar_width = 10.0f;
    float handle_min_length = 12.0f;
    float bar_inner_margin = 4.0f;
    float bar_outer_margin = 0.0f;
    float floating_width = 2.0f;
    float floating_allocated_width = 6.0f;
    bool foreground_color = false;  // whether the handle takes the text colour
    float dormant_background_opacity = 1.0f;
    float active_background_opacity = 1.0f;
    float interact_background_opacity = 0.6f;
    float dormant_handle_opacity = 1.0f;
    float active_handle_opacity = 1.0f;
    float interact_handle_opacity = 0.6f;

    bool operator==(const ScrollStyle&) const = default;
};

struct Spacing {
    Vec2 item_spacing{8.0f, 3.0f};
    Vec2 button_padding{4.0f, 1.0f};
    float window_margin = 6.0f;
    float menu_margin = 6.0f;
    float indent = 18.0f;
    Vec2 interact_size{40.0f, 18.0f};  // minimum size of an interactive widget; y: control height
    float slider_width = 100.0f;
    float combo_width = 100.0f;
    float text_edit_width = 280.0f;
    float icon_width = 14.0f;
    float icon_width_inner = 8.0f;
    float icon_spacing = 4.0f;
    float menu_width = 400.0f;
    float tooltip_width = 600.0f;
    ScrollStyle scroll;

    bool operator==(const Spacing&) const = default;
};

struct ScrollAnimation {
    float points_per_second = 1000.0f;  // infinite: instant
    float duration_min = 0.1f;
    float duration_max = 0.3f;

    bool operator==(const ScrollAnimation&) const = default;
};

struct Interaction {
    float tooltip_delay = 0.45f;  // the hover delay before a hover text shows, in seconds
    bool operator==(const Interaction&) const = default;
};

// Named text styles; fonts arrive with the text layer, which fills in the families.
enum class TextStyle : std::uint8_t { Small, Body, Monospace, Button, Heading };
inline constexpr std::size_t kTextStyleCount = 5;

struct Style {
    std::array<FontId, kTextStyleCount> text_styles{{{10.0f, std::string(kProportional)},
                                                     {14.0f, std::string(kProportional)},
                                                     {12.0f, std::string(kMonospace)},
                                                     {14.0f, std::string(kProportional)},
                                                     {18.0f, std::string(kProportional)}}};
    std::optional<TextStyle> override_text_style;
    Spacing spacing;
    Interaction interaction;
    Visuals visuals;
    float animation_time = 1.0f / 12.0f;
    ScrollAnimation scroll_animation;

    bool operator==(const Style&) const = default;

    const FontId& font(TextStyle s) const { return text_styles[static_cast<std::size_t>(s)]; }
};

enum class ThemePreference : std::uint8_t { Dark, Light };

// The toolkit's defaults for each theme.
Visuals dark_visuals();
Visuals light_visuals();
std::shared_ptr<const Style> default_style(ThemePreference theme);

}  // namespace gui
