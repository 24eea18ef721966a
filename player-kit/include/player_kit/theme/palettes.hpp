// The player's two palettes (the kit's dark and light presets) and installing them: once at
// start-up with the language and fonts, and again on every theme toggle.
//
//   player_kit::install_app_theme(ctx, {install_kit_fonts, install_studio_fonts});
//   bool dark = player_kit::toggle_theme_palette(ctx);   // the toggle action
#pragma once

#include <functional>

#include "gui/context.hpp"

namespace player_kit {

// Installs the dark palette (dark) or the light one, always with square corners.
void apply_theme_palette(gui::Context& ctx, bool dark);

// The font installers start-up runs between the language and the palette; either may be empty.
struct AppFontInstallers {
    std::function<void(gui::Context&)> kit_fonts;
    std::function<void(gui::Context&)> studio_fonts;
};

// Start-up, in order: the language choice, the kit's UI fonts, the studio fonts, the dark palette.
void install_app_theme(gui::Context& ctx, const AppFontInstallers& fonts = {});

// Installs the palette opposite to the context's current visuals; returns whether it is dark.
bool toggle_theme_palette(gui::Context& ctx);

}  // namespace player_kit
