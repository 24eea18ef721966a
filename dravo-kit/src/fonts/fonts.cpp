/*
 * Sets up the fonts and picks font families for text. Each install step copies the context's
 * current definitions, adds to the copy and hands it back whole through set_fonts, so earlier
 * additions survive. Kit faces go first in their families, with stock fonts and then the CJK font
 * behind them. The characters the kit shows are gathered from its catalogue and language names for
 * preloading, and missing_glyphs can check a text against the fonts afterwards.
 */
#include "dravo/fonts/fonts.hpp"

#include <cmath>
#include <memory>
#include <map>
#include <optional>
#include <string>

#include "dravo/i18n/kit_catalogue.hpp"
#include "dravo/i18n/language.hpp"
#include "font_assets/cjk_font.hpp"
#include "font_assets/fonts.hpp"
#include "gui/style.hpp"
#include "support/unicode_text.hpp"

namespace dravo {

gui::FontData ui_font_data(float weight) {
    // Inter ships here as three static cuts instead of the variable font: a weight picks the
    // nearest cut (a tie or a NaN takes the lighter one).
    const auto nearer = [weight](float a, float b) { return std::fabs(weight - a) < std::fabs(weight - b); };
    // The tests must run from light to heavy. 450 is as far from 500 as from 400, so it stays
    // regular; 560 passes both tests and gets semibold.
    if (!nearer(500.0f, 400.0f)) return gui::FontData::from_static(font_assets::inter_regular());
    if (!nearer(600.0f, 500.0f)) return gui::FontData::from_static(font_assets::inter_medium());
    return gui::FontData::from_static(font_assets::inter_semibold());
}

namespace {

// Code points with the bytes that spell them (the texts live as long as the program).
void collect(std::map<char32_t, std::string_view>& out, std::string_view text) {
    // Decoding sets the step, so a bad sequence is passed over without being collected. The map
    // holds views into the text, which must outlive it.
    for (std::size_t at = 0; at < text.size();) {
        const support::Utf8Char u = support::decode_utf8_at(text, at);
        if (u.valid) out.emplace(u.code_point, text.substr(at, u.length));
        at += u.length;
    }
}

// Every code point the kit shows in any language: the catalogue's texts and the language names.
std::string kit_text_code_points() {
    std::map<char32_t, std::string_view> points;
    for (const Language language : kAllLanguages) collect(points, language_display_name(language));
    std::string out = catalogue_code_points(kit_catalogue_data());
    // Duplicates are removed within each source only, so a character found in both a language name
    // and the catalogue appears twice.
    for (const auto& [c, bytes] : points) out += bytes;
    return out;
}

void style_text_families(gui::Context& ctx) {
    for (const gui::ThemePreference theme : {gui::ThemePreference::Dark, gui::ThemePreference::Light}) {
        // Works on a copy of each theme's style and replaces just the family, leaving the sizes as
        // they were.
        auto style = std::make_shared<gui::Style>(*ctx.style_of(theme));
        style->text_styles[static_cast<std::size_t>(gui::TextStyle::Button)].family = std::string(kButtonFamily);
        style->text_styles[static_cast<std::size_t>(gui::TextStyle::Heading)].family = std::string(kEmphasisFamily);
        ctx.set_style_of(theme, std::move(style));
    }
}

}  // namespace

// The result holds each character once, in code point order: the texts "ba" and "cb" give "abc".
std::string catalogue_code_points(const CompiledCatalogue& catalogue) {
    std::map<char32_t, std::string_view> points;
    for (const Language language : kAllLanguages)
        for (const TextEntry& e : catalogue.file_rows(language)) collect(points, e.text);
    std::string out;
    for (const auto& [c, bytes] : points) out += bytes;
    return out;
}

void preload_glyphs(gui::Context& ctx, std::string_view text) {
    gui::FontDefinitions defs = ctx.fonts().definitions();
    // Appended, so text asked for by earlier calls is kept.
    defs.preload_text += text;
    ctx.set_fonts(std::move(defs));
}

std::vector<char32_t> missing_glyphs(gui::Context& ctx, std::string_view family, std::string_view text) {
    gui::FontSet& fonts = ctx.fonts();
    const auto& families = fonts.definitions().families;
    // For an unknown family the lookup finds nothing, and every character except white space is
    // reported missing.
    const auto chain = families.find(family);
    std::vector<char32_t> missing;
    for (std::size_t at = 0; at < text.size();) {
        const support::Utf8Char u = support::decode_utf8_at(text, at);
        at += u.length;
        if (support::is_unicode_white_space(u.code_point)) continue;
        // Layout takes the first font of the family that has the character: that one must be baked.
        std::optional<bool> baked;
        if (chain != families.end()) {
            for (const std::string& name : chain->second) {
                for (std::uint32_t s = 0; s < fonts.source_count() && !baked; ++s) {
                    if (fonts.source_name(s) != name || !fonts.source_has(s, u.code_point)) continue;
                    gui::GlyphQuad quad;
                    // There are three outcomes: unset when no font has the character, false when
                    // the chosen font has it but gives no quad, true when it can be drawn. The
                    // first two count as missing.
                    baked = fonts.glyph_quad(s, u.code_point, 14.0f, {0.0f, 0.0f}, quad);
                }
                if (baked) break;
            }
        }
        // A character that occurs twice in the text is listed twice.
        if (!baked.value_or(false)) missing.push_back(u.code_point);
    }
    return missing;
}

void install_kit_fonts(gui::Context& ctx) {
    gui::FontDefinitions defs = ctx.fonts().definitions();
    defs.add("dravo-inter-regular", ui_font_data(400.0f), gui::kProportional, gui::FontPriority::First);
    defs.add("dravo-inter-emphasis", ui_font_data(600.0f), kEmphasisFamily, gui::FontPriority::First);
    defs.add("dravo-inter-button", ui_font_data(500.0f), kButtonFamily, gui::FontPriority::First);

    // The button and emphasis families get only one face each above, so the stock proportional
    // fonts are added behind it to cover characters that face lacks.
    const gui::FontDefinitions stock = gui::FontDefinitions::defaults();
    if (const auto family = stock.families.find(gui::kProportional); family != stock.families.end()) {
        for (const std::string& name : family->second) {
            const auto data = stock.font_data.find(name);
            if (data == stock.font_data.end()) continue;
            const std::string fallback = std::string(kUiFallbackPrefix) + name;
            defs.add(fallback, data->second, kButtonFamily, gui::FontPriority::Last);
            defs.add(fallback, data->second, kEmphasisFamily, gui::FontPriority::Last);
        }
    }
    style_text_families(ctx);

    const font_assets::CjkFont& cjk = font_assets::cjk_font_bytes();
    if (!cjk.empty()) {
        gui::FontData data{cjk.bytes, 0, cjk.face_family};
        // Added after the stock fallbacks, so the CJK font is the last resort in all four
        // families.
        for (const std::string_view family : {gui::kProportional, gui::kMonospace, kButtonFamily, kEmphasisFamily})
            defs.add(std::string(kCjkFontName), data, family, gui::FontPriority::Last);
    }
    defs.preload_text += kit_text_code_points();
    ctx.set_fonts(std::move(defs));
}

void install_studio_fonts(gui::Context& ctx) {
    gui::FontDefinitions defs = ctx.fonts().definitions();
    // "digital" is meant at weight 850 of its variable font; the committed file is that instance.
    for (const std::string_view face : font_assets::kStudioFaces)
        defs.add(std::string(face), gui::FontData::from_static(font_assets::studio_face(face)), face,
                 gui::FontPriority::First);
    ctx.set_fonts(std::move(defs));
}

// Tells only that the family is defined; single characters may still be missing from it.
bool font_family_available(gui::Context& ctx, std::string_view family) {
    return ctx.fonts().definitions().family_exists(family);
}

gui::FontId font_id_for_family(const gui::Ui& ui, float size) { return font_id_for_style(*ui.style(), size); }

// The style supplies only the family; the size is the caller's. An override text style comes
// first, then Heading; an empty family falls back to Body's, and then to the proportional family.
gui::FontId font_id_for_style(const gui::Style& style, float size) {
    const gui::TextStyle chosen = style.override_text_style.value_or(gui::TextStyle::Heading);
    const std::string& family = style.font(chosen).family;
    if (!family.empty()) return {size, family};
    const std::string& body = style.font(gui::TextStyle::Body).family;
    return {size, body.empty() ? std::string(gui::kProportional) : body};
}

}  // namespace dravo
