// The kit theme: fourteen colour slots and three flags from which the whole look is derived.
// Installing a theme rewrites the toolkit's style so stock widgets follow it, and keeps the theme
// in context memory ("dravo-theme") so kit widgets can ask for it; a region can carry its own
// theme ("dravo-scoped-theme") that governs everything nested in it.
//
//   dravo::apply_theme(dravo::dark_theme(), ctx, true);       // at start and on every toggle
//   dravo::Theme theme = dravo::current_theme(ui);              // in every widget, every frame
//   dravo::attach_scoped_theme(popup_ui, theme);                // a popup restyles its subtree
#pragma once

#include <memory>
#include <string_view>

#include "gui/color.hpp"
#include "gui/context.hpp"
#include "gui/id.hpp"
#include "gui/style.hpp"
#include "gui/ui.hpp"

namespace dravo {

struct Theme {
    gui::Color32 background;      // panel and window background
    gui::Color32 surface;         // faint background; fill of inactive controls
    gui::Color32 surface_raised;  // windows, popups, menus and text fields
    gui::Color32 text;
    gui::Color32 text_muted;
    gui::Color32 border;
    gui::Color32 accent;          // selection fill
    gui::Color32 accent_strong;   // links, text of hovered and pressed controls, text cursor
    gui::Color32 on_accent;       // drawn on the accent
    gui::Color32 accent_tint;     // surface mixed toward accent: pressed and open controls
    gui::Color32 control;
    gui::Color32 error;
    gui::Color32 success;
    gui::Color32 warning;
    bool reduced_motion = false;
    bool dark = true;
    bool comfortable = true;      // controls 28 points high instead of 24

    bool operator==(const Theme&) const = default;
};

inline constexpr std::size_t kThemeSlotCount = 14;

// A slot by number, 0 (`background`) to 13 (`warning`); null outside that range.
const gui::Color32* theme_slot(const Theme& theme, std::size_t slot);
gui::Color32* theme_slot(Theme& theme, std::size_t slot);

// A theme together with the toolkit style that was current when it was applied or captured.
struct ThemeSnapshot {
    Theme theme;
    std::shared_ptr<const gui::Style> style;
};
// The value of a region's "dravo-scoped-theme" tag.
using ScopedTheme = ThemeSnapshot;

inline constexpr std::string_view kThemeMemoryKey = "dravo-theme";
inline constexpr std::string_view kScopedThemeTag = "dravo-scoped-theme";
gui::Id theme_memory_id();

Theme dark_theme();
Theme light_theme();

// The theme a toolkit style implies.
Theme theme_from_style(const gui::Style& style);
// `theme` as captured with style `captured`, brought up to date with the changes `current` made.
Theme reconcile_theme(const Theme& theme, const gui::Style& captured, const gui::Style& current);

// The theme that applies to a region: its nearest scoped theme, else the installed one, else the
// one its style implies. Never allocates.
Theme current_theme(const gui::Ui& ui);
// The same for code that has only the context (the installed theme or the context's style).
Theme context_theme(const gui::Context& ctx);

// Installs `theme` (square: square corners). Re-applying an unchanged theme does nothing.
void apply_theme(const Theme& theme, gui::Context& ctx, bool square);
// Tags `ui` with `theme` captured against the region's current style.
void attach_scoped_theme(gui::Ui& ui, const Theme& theme);

// Writes the theme's visuals, widget states, spacing, scroll bars and motion into `style`.
void write_theme_style(const Theme& theme, gui::Style& style, bool square);
// write_theme_style with square set exactly when all four window corner radii of `style` are 0.
void apply_theme_visuals(const Theme& theme, gui::Style& style);
// The menu control style, applied after apply_theme_visuals.
void apply_control_spacing(gui::Style& style, const Theme& theme);
// apply_theme_visuals then apply_control_spacing: the style of the kit's menu popups.
void apply_menu_popup_style(Theme theme, gui::Style& style);

}  // namespace dravo
