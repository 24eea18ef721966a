/*
 * Lays out and paints one line of text whose characters may need different fonts.
 * glyph_text_segments cuts the text into runs by the font family that can show each character,
 * layout_glyph_text measures those runs, shrinks the size if they are too wide and joins them into
 * a single row, and paint_glyph_text places that row in a rectangle. Byte offsets refer to the
 * full text throughout.
 */
#include "dravo/fonts/glyph_text.hpp"

#include <algorithm>
#include <cmath>

#include "dravo/fonts/fonts.hpp"
#include "dravo/fonts/studio_label.hpp"
#include "support/unicode_text.hpp"

namespace dravo {

namespace {

// The source of a family's first font, when built.
std::optional<std::uint32_t> first_source(gui::FontSet& fonts, std::string_view family) {
    const auto& families = fonts.definitions().families;
    const auto it = families.find(family);
    // With no result here, glyph_text_segments treats the family as having none of the characters
    // and sends them all to the other faces.
    if (it == families.end() || it->second.empty()) return std::nullopt;
    for (std::uint32_t s = 0; s < fonts.source_count(); ++s)
        if (fonts.source_name(s) == it->second.front()) return s;
    return std::nullopt;
}

// Where the pen stands after `piece`: a row's width leaves out trailing spaces, which still move
// the next piece along, so a piece ending in a space is measured up to a mark placed after it.
float pen_advance(gui::FontSet& fonts, std::string_view piece, const gui::FontId& font) {
    const auto row_width = [&](const gui::Galley& g) { return g.rows.empty() ? 0.0f : g.rows.front().rect.width(); };
    if (piece.empty() || piece.back() != ' ') return row_width(*fonts.layout(piece, font));
    const auto marked = fonts.layout(std::string(piece) + ".", font);
    if (marked->rows.empty() || marked->rows.front().runs.empty()) return 0.0f;
    // The added dot is the last glyph, so its x is the pen position after the trailing spaces.
    return marked->rows.front().runs.back().x.back();
}

}  // namespace

// Segments cover the text in order without gaps. If the family has A and B but not a following
// three-byte character, the result is bytes 0 to 2 in the family and 2 to 5 in another face.
std::vector<GlyphTextSegment> glyph_text_segments(gui::Context& ctx, std::string_view family, std::string_view text) {
    gui::FontSet& fonts = ctx.fonts();
    const std::optional<std::uint32_t> own = first_source(fonts, family);
    // Only the family is used, so the size passed here has no effect.
    const std::string fallback = font_id_for_style(*ctx.style(), 1.0f).family;
    const std::span<const std::string_view> chain = studio_cjk_chain(family);
    std::vector<GlyphTextSegment> out;
    for (std::size_t at = 0; at < text.size();) {
        const support::Utf8Char u = support::decode_utf8_at(text, at);
        const std::string_view bytes = text.substr(at, u.length);
        std::string_view face = fallback;
        if (own && fonts.source_has(*own, u.code_point)) {
            face = family;
        } else {
            for (const std::string_view cjk : chain) {
                // Searching by bytes works because a complete UTF-8 character cannot match in the
                // middle of another. The face must also be installed, or the next one in the chain
                // is tried.
                if (studio_face_characters(cjk).find(bytes) != std::string_view::npos &&
                    font_family_available(ctx, cjk)) {
                    face = cjk;
                    break;
                }
            }
        }
        // A new segment starts empty and is extended just below, as is the current one when the
        // face stays the same.
        if (out.empty() || out.back().family != face) out.push_back({std::string(face), at, at});
        at += u.length;
        out.back().byte_end = at;
    }
    return out;
}

std::shared_ptr<const gui::Galley> layout_glyph_text(gui::Context& ctx, std::string_view family, std::string_view text,
                                                     float size, float max_width) {
    gui::FontSet& fonts = ctx.fonts();
    const std::vector<GlyphTextSegment> segments = glyph_text_segments(ctx, family, text);
    const auto piece = [&](const GlyphTextSegment& s) { return text.substr(s.byte_begin, s.byte_end - s.byte_begin); };
    // Widths are linear in the size, so one measure finds the fitting size.
    float width = 0.0f;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const gui::FontId font{size, segments[i].family};
        // Spaces at the end of an inner piece push the next one along and must count; at the end
        // of the last piece they are left out.
        width += i + 1 < segments.size() ? pen_advance(fonts, piece(segments[i]), font)
                                         : fonts.text_width(piece(segments[i]), font);
    }
    float fitted = size;
    if (std::isfinite(max_width) && width > max_width && size > 0.0f) {
        while (fitted > kMinFittedTextSize && width * fitted / size > max_width) fitted -= 0.5f;
        // The last half step may fall below the minimum. Text held at the minimum can still be
        // wider than the limit.
        fitted = std::max(fitted, kMinFittedTextSize);
    }
    auto galley = std::make_shared<gui::Galley>();
    galley->text = std::string(text);
    galley->font = {fitted, std::string(family)};
    gui::GalleyRow row;
    float x = 0.0f;
    float descent = 0.0f;
    float visible = 0.0f;
    for (const auto& s : segments) {
        const auto part = fonts.layout(piece(s), {fitted, s.family});
        if (part->rows.empty()) continue;
        const gui::GalleyRow& r = part->rows.front();
        // Pieces share one baseline, so the highest baseline and the deepest descent are tracked
        // apart: baselines 10 and 12 with heights 14 and 15 make a row of 12 + 4 = 16.
        row.baseline = std::max(row.baseline, r.baseline);
        descent = std::max(descent, r.rect.height() - r.baseline);
        // Taken by value, because the positions and offsets are shifted from the piece to the
        // whole line and the laid-out part is const.
        for (gui::GlyphRun run : r.runs) {
            for (float& rx : run.x) rx += x;
            run.byte_begin += static_cast<std::uint32_t>(s.byte_begin);
            run.byte_end += static_cast<std::uint32_t>(s.byte_begin);
            row.runs.push_back(std::move(run));
        }
        // Set before x moves on, so the final width ends at the last piece's visible edge.
        visible = x + r.rect.width();
        x += pen_advance(fonts, piece(s), {fitted, s.family});
    }
    row.rect = {{0.0f, 0.0f}, {visible, row.baseline + descent}};
    galley->size = row.rect.size();
    // Empty text still yields one row, with zero size and no runs.
    galley->rows.push_back(std::move(row));
    return galley;
}

void paint_glyph_text(const gui::Painter& painter, std::string_view family, std::string_view text, float size,
                      gui::Rect rect, gui::Color32 colour) {
    const auto galley = layout_glyph_text(painter.ctx(), family, text, size, rect.width());
    const gui::Vec2 pos{rect.min.x, rect.center().y - galley->size.y * 0.5f};
    // Text that is too wide even at the smallest size is cut here, with 0.75 of slack around the
    // rectangle.
    painter.with_clip_rect(rect.expand(0.75f)).galley(pos, *galley, colour);
}

}  // namespace dravo
