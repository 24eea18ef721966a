// Text in a studio face, character by character: each character takes the family's own face when
// that face has it, else the first of the family's CJK display faces that holds it, else the UI
// font; the pieces are laid out as one row, shrunk in half points (to 6 at the least) until the
// row fits, and painted left-aligned and vertically centred.
//
//   dravo::paint_glyph_text(painter, "barlow", "MIX 混响", 22.0f, rect, cream);
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/color.hpp"
#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/painter.hpp"
#include "gui/text.hpp"

namespace dravo {

inline constexpr float kMinFittedTextSize = 6.0f;

// A stretch of the text drawn in one family.
struct GlyphTextSegment {
    std::string family;
    std::size_t byte_begin = 0;
    std::size_t byte_end = 0;
    bool operator==(const GlyphTextSegment&) const = default;
};
std::vector<GlyphTextSegment> glyph_text_segments(gui::Context& ctx, std::string_view family, std::string_view text);

// The row as it would be painted into a rect `max_width` wide.
std::shared_ptr<const gui::Galley> layout_glyph_text(gui::Context& ctx, std::string_view family, std::string_view text,
                                                     float size, float max_width);

void paint_glyph_text(const gui::Painter& painter, std::string_view family, std::string_view text, float size,
                      gui::Rect rect, gui::Color32 colour);

}  // namespace dravo
