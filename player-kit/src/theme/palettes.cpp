/*
 * Sets up and switches the look of a gui context. Installation initialises the language, runs the
 * font installers that are set, and ends with the dark palette. Toggling keeps no state of its
 * own: it reads the dark flag from the context's style, applies the opposite palette and returns
 * the new flag.
 */
#include "player_kit/theme/palettes.hpp"

#include "dravo/i18n/language_choice.hpp"
#include "dravo/theme/theme.hpp"

namespace player_kit {

void apply_theme_palette(gui::Context& ctx, bool dark) {
    dravo::apply_theme(dark ? dravo::dark_theme() : dravo::light_theme(), ctx, true);
}

void install_app_theme(gui::Context& ctx, const AppFontInstallers& fonts) {
    dravo::init_language(ctx);
    // Either installer may be empty; calling an empty one would be an error, so it is skipped.
    if (fonts.kit_fonts) fonts.kit_fonts(ctx);
    if (fonts.studio_fonts) fonts.studio_fonts(ctx);
    apply_theme_palette(ctx, true);
}

bool toggle_theme_palette(gui::Context& ctx) {
    const bool dark = !ctx.style()->visuals.dark_mode;
    apply_theme_palette(ctx, dark);
    return dark;
}

}  // namespace player_kit
