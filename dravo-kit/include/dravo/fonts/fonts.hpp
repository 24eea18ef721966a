// The kit's fonts, installed once at start-up after the language and before the theme: the UI
// font at three weights with the toolkit's own fonts behind it, the CJK font behind every UI
// family, and the eight studio display faces.
//
//   dravo::install_kit_fonts(ctx);      // UI fonts, text styles, CJK font
//   dravo::install_studio_fonts(ctx);   // "barlow", "serif", ... "block"
//   gui::FontId f = dravo::font_id_for_family(ui, 14.0f);   // the "dravo-emphasis" UI font
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dravo/i18n/catalog.hpp"

#include "gui/context.hpp"
#include "gui/font.hpp"
#include "gui/style.hpp"
#include "gui/ui.hpp"

namespace dravo {

inline constexpr std::string_view kButtonFamily = "dravo-button";
inline constexpr std::string_view kEmphasisFamily = "dravo-emphasis";
inline constexpr std::string_view kUiFallbackPrefix = "dravo-ui-fallback-";
inline constexpr std::string_view kCjkFontName = "dravo-cjk";

// The UI font at a weight: the nearest of the three static Inter cuts (400, 500, 600).
gui::FontData ui_font_data(float weight);

// Adds the UI fonts, their fallbacks and the CJK font to the context's definitions and points the
// button and heading text styles of both styles at "dravo-button" and "dravo-emphasis". Every
// code point of the kit catalogue (all languages) and of the language names is baked from the
// first build, so switching the language never waits for glyphs.
void install_kit_fonts(gui::Context& ctx);
// Adds the eight studio faces, each the only font of its own family.
void install_studio_fonts(gui::Context& ctx);

// Every code point a catalogue's texts use, in any of its languages, once each (UTF-8).
std::string catalogue_code_points(const CompiledCatalogue& catalogue);
// Bakes the characters of `text` in every font that has them from the next build on; the
// application adds its own catalogue's characters this way after install_kit_fonts.
void preload_glyphs(gui::Context& ctx, std::string_view text);
// The characters of `text` (white space aside) that no font of `family` has a baked glyph for at
// the context's current build; empty when the text can be drawn without waiting for the atlas.
std::vector<char32_t> missing_glyphs(gui::Context& ctx, std::string_view family, std::string_view text);

bool font_family_available(gui::Context& ctx, std::string_view family);
// A font of `size` in the region style's override text style's family, else its heading family,
// else its body family, else the proportional family.
gui::FontId font_id_for_family(const gui::Ui& ui, float size);
gui::FontId font_id_for_style(const gui::Style& style, float size);

}  // namespace dravo
