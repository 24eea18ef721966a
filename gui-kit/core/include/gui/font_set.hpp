// A context's fonts as built: one FreeType face per source (for coverage and unhinted advances)
// and its glyphs baked into the context's ImGui atlas, one ImGui font per source and size band,
// never merged: layout falls back glyph by glyph through a family's sources.
//
// Bands are pixels-per-point × 13, 20 and 32 px per em; a large (CJK) face is baked once at
// ppp × 20 px and scaled. A code point a source has but whose glyph is not baked yet is recorded
// when painted, and the atlas is rebuilt with it before the next pass (texture 0 sent again).
//
// Contexts with the same definitions at the same pixels per point (to a quarter) share one atlas
// process-wide: it is baked once, glyphs one context demands reach the others' texture 0 at their
// next pass, and it is freed with its last user. Each set keeps its own layouts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/font.hpp"
#include "gui/geometry.hpp"
#include "gui/text.hpp"
#include "gui/texture.hpp"

struct ImFontAtlas;
struct ImFont;

namespace gui {

struct GlyphQuad {
    Rect pos;  // points
    Rect uv;
};

class FontSet {
public:
    FontSet();
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    void set_definitions(FontDefinitions definitions);
    const FontDefinitions& definitions() const;

    // Joins the shared atlas of the definitions at this pixels per point and rebuilds it when
    // glyphs were demanded; returns the atlas image (white, alpha in all four channels) when it
    // differs from the one this set returned last.
    std::optional<ColorImage> prepare(float pixels_per_point);
    bool needs_rebuild(float pixels_per_point) const;
    std::array<int, 2> atlas_size() const;
    // The pixels per point the atlas is baked at: the asked one to a quarter.
    float pixels_per_point() const;
    // The ImGui atlas this set draws from now: another after a change of definitions or pixels
    // per point. Never owned by an ImGui context.
    ImFontAtlas* atlas() const;
    // How many times the shared atlas was built.
    std::uint64_t atlas_generation() const;
    // Shared atlases alive in the process.
    static std::size_t shared_atlas_count();
    // Where the atlas keeps its white texel: meshes of plain colour on the atlas texture use it.
    Vec2 white_uv() const;

    std::shared_ptr<const Galley> layout(std::string_view text, const FontId& font, TextWrap wrap = TextWrap::None,
                                         float max_width = 0.0f);
    // Width of the text on one row, points.
    float text_width(std::string_view text, const FontId& font);
    float row_height(const FontId& font) const;

    // The quad of one glyph with its pen at `baseline` (points). False when the source lacks the
    // glyph or it is not baked yet (then it is demanded for the next build).
    bool glyph_quad(std::uint32_t source, char32_t c, float size, Vec2 baseline, GlyphQuad& out);

    std::size_t source_count() const;
    // Name of a source as given in the definitions.
    const std::string& source_name(std::uint32_t source) const;
    // The face's family name as FreeType reads it.
    std::string source_family(std::uint32_t source) const;
    bool source_has(std::uint32_t source, char32_t c) const;
    // Code points baked for a source.
    std::size_t baked_count(std::uint32_t source) const;
    // Sources passed over at the last build, each with the reason.
    const std::vector<std::string>& problems() const;
    // The stock font ImGui's own widgets use (the first proportional source at 13 px per em, with
    // the glyphs other proportional sources supplied for ImGui's widgets merged in).
    ImFont* stock_font() const;
    // The ImGui font of `font`'s family (its first source) in the band that draws `font.size`,
    // with the window scale that brings it to that size; null when the family has no baked font.
    ImFont* editor_font(const FontId& font, float& window_scale) const;
    // Asks for the glyphs of `text` the stock font lacks but another proportional source has;
    // they are merged in at the next build (before the next pass).
    void demand_stock_glyphs(std::string_view text);
    bool stock_has_glyph(char32_t c) const;

    struct Impl;

private:
    std::shared_ptr<const Galley> lay_out(std::string_view text, const FontId& font, TextWrap wrap, float max_width);

    std::unique_ptr<Impl> impl_;
};

}  // namespace gui
