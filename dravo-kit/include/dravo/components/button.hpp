// The kit's clickable controls and the surface they share: the control surface (fill, outline,
// hover and press, focus ring, the raised key of accent-coloured controls), the text button with
// dot, icons, shortcut and a label shortened with "…", the square icon button with a dot, the
// close button and the non-interactive badge.
//
//   dravo::ButtonSpec save{.label = "Save", .variant = dravo::ButtonVariant::Accent};
//   if (dravo::show_button(ui, save).clicked_primary()) ...;
//   dravo::show_badge(ui, "Beta", dravo::Tone::Accent);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dravo/components/control_style.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/color.hpp"
#include "gui/font.hpp"
#include "gui/input.hpp"
#include "gui/interaction.hpp"
#include "gui/painter.hpp"
#include "gui/ui.hpp"

namespace dravo {

// Accent and DangerSolid are the solid variants.
enum class ButtonVariant : std::uint8_t { Accent = 0, Neutral = 1, Quiet = 2, Danger = 3, DangerSolid = 4 };
inline bool is_solid(ButtonVariant v) { return v == ButtonVariant::Accent || v == ButtonVariant::DangerSolid; }

// Tones of dots and badges.
enum class Tone : std::uint8_t { Neutral = 0, Accent = 1, Success = 2, Warning = 3, Danger = 4, None = 5 };

struct ControlVisuals {
    std::optional<gui::Color32> outline;
    gui::Color32 fill;
    gui::Color32 hover_fill;
    gui::Color32 text;
    bool operator==(const ControlVisuals&) const = default;
};

struct ButtonStyle {
    std::optional<gui::Color32> accent;
    std::optional<gui::Color32> fill;  // replaces the fill only together with an accent
    bool selected = false;
    bool quiet_text = false;
    ButtonVariant variant = ButtonVariant::Neutral;
    bool operator==(const ButtonStyle&) const = default;
};

struct SurfacePaint {
    gui::Painter painter;
    gui::Color32 text;
    float content_offset = 0.0f;  // added to the content's vertical centre
};

// What paint_surface_shape needs beyond the colours.
struct SurfaceDetails {
    ControlStyle style = ControlStyle::Raised;
    std::optional<gui::Color32> accent;
    ButtonVariant variant = ButtonVariant::Neutral;
    bool selected = false;
};

ControlVisuals control_visuals(const Theme& theme, ButtonVariant variant, bool selected,
                               std::optional<gui::Color32> accent);
gui::Color32 tone_color(const Theme& theme, Tone tone);

SurfacePaint paint_control_surface(gui::Ui& ui, const Theme& theme, const gui::Response& response, gui::Rect rect,
                                   std::uint8_t corner_radius, const ButtonStyle& style);
void paint_surface_shape(const gui::Painter& painter, gui::Rect rect, float corner_radius, gui::Color32 fill,
                         std::optional<gui::Color32> outline, const SurfaceDetails& details, bool pressed);

struct ButtonMetrics {
    float pad = 0.0f;
    float icon = 0.0f;
    float height = 0.0f;
    float radius = 0.0f;
    float font = 0.0f;
    bool operator==(const ButtonMetrics&) const = default;
};
ButtonMetrics button_metrics(ControlSize size, bool comfortable);

struct ButtonSpec {
    std::string label{};
    ButtonVariant variant = ButtonVariant::Neutral;
    ControlSize size = ControlSize::Default;
    std::optional<gui::Id> id{};  // else the region's next automatic id
    bool selected = false;
    bool toggle = false;  // tells accessibility its selected state
    std::optional<gui::Color32> accent{};
    std::optional<gui::Color32> fill{};
    bool quiet_text = false;
    std::uint8_t leading_icon = kNoIcon;
    std::uint8_t trailing_icon = kNoIcon;
    std::optional<gui::Color32> icon_color{};
    Tone dot = Tone::None;
    std::optional<gui::KeyboardShortcut> shortcut{};
    float min_width = 0.0f;
    float max_width = 1.0e30f;
    bool fill_width = false;
    std::optional<gui::FontId> font{};
    gui::Sense sense = gui::Sense::click_only();
};

// How a button of `width` shows its content: the pieces kept and the label as drawn.
struct ButtonLayout {
    float width = 0.0f;
    float pad_left = 0.0f;
    float pad_right = 0.0f;
    bool shortcut = false;
    bool trailing_icon = false;
    bool dot = false;
    bool label_shown = true;
    bool compact = false;
    std::string label;  // shortened with "…" when it did not fit
    bool shortened = false;
    float lead = 0.0f;  // the space added before the content to centre it
};
ButtonLayout layout_button(gui::Ui& ui, const ButtonSpec& spec, const Theme& theme);

// The longest prefix of `label` ending at a code point boundary that fits `room` with "…"
// appended (just "…" when none does), found by bisection.
std::string shorten_label(gui::FontSet& fonts, std::string_view label, const gui::FontId& font, float room);

gui::Response show_button(gui::Ui& ui, const ButtonSpec& spec);

struct IconButtonSpec {
    std::uint8_t icon = kNoIcon;
    std::function<void(const gui::Painter&, gui::Rect, gui::Color32)> paint{};  // instead of the icon id
    std::string label{};  // accessibility label
    std::optional<std::string> tooltip{};
    ButtonVariant variant = ButtonVariant::Quiet;
    ControlSize size = ControlSize::Default;
    std::optional<gui::Id> id{};
    bool selected = false;
    bool toggle = false;
    std::optional<gui::Color32> accent{};
    std::optional<gui::Color32> icon_color{};
    Tone dot = Tone::None;
    bool enlarged = false;
    float min_width = 0.0f;
};

struct IconButtonMetrics {
    gui::Vec2 size;
    float icon = 0.0f;
    float radius = 0.0f;
    bool operator==(const IconButtonMetrics&) const = default;
};
IconButtonMetrics icon_button_metrics(ControlSize size, bool comfortable, bool enlarged);

gui::Response show_icon_button(gui::Ui& ui, const IconButtonSpec& spec);
// A quiet medium close button labelled `label`; sets `dismiss` when activated.
gui::Response show_close_button(gui::Ui& ui, std::string_view label, bool& dismiss);

// The badge's size for a text of `text_size`: rounded width + 14, rounded height + 6 (20 at least).
gui::Vec2 badge_size(gui::Vec2 text_size);
gui::Response show_badge(gui::Ui& ui, std::string_view text, Tone tone);

}  // namespace dravo
