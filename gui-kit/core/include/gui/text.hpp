// Laid-out text. A galley holds rows of runs; a run is a stretch of text in one font source with
// the x offset of every code point, in points from the row's left edge. Widths are the fonts'
// unhinted advances, so a text's width is exactly linear in its size.
//
//   auto galley = ctx.fonts().layout("Très bien", {14.0f}, gui::TextWrap::Elide, 80.0f);
//   painter.galley(pos, *galley, colour);
//
// Lines break at spaces and between CJK ideographs, kana or Hangul; a word wider than the line is
// broken between characters. Elided text is one row that fits the width and ends in "…".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/font.hpp"
#include "gui/geometry.hpp"

namespace gui {

enum class TextWrap : std::uint8_t { None, Wrap, Elide };

struct GlyphRun {
    std::uint32_t source = 0;  // index into the context's font sources; kNoSource: no font has it
    float size = 0.0f;         // em size in points
    std::uint32_t byte_begin = 0;  // into Galley::text
    std::uint32_t byte_end = 0;
    std::vector<char32_t> code_points;
    std::vector<float> x;  // offset of each code point from the row's left edge, points
};

inline constexpr std::uint32_t kNoSource = 0xFFFFFFFFu;

struct GalleyRow {
    std::vector<GlyphRun> runs;
    Rect rect;          // relative to the galley's origin
    float baseline = 0.0f;  // y of the baseline, relative to the galley's origin
};

struct Galley {
    std::string text;  // the laid-out text ("…" appended when elided)
    FontId font;
    std::vector<GalleyRow> rows;
    Vec2 size;
    bool elided = false;

    std::size_t row_count() const { return rows.size(); }
    // The laid-out text of one row, trailing spaces included.
    std::string_view row_text(std::size_t row) const;
};

// The elision mark.
inline constexpr std::string_view kEllipsis = "\u2026";

// True for the characters a line may break before and after: CJK ideographs, kana and Hangul.
bool is_cjk_break_char(char32_t c);

}  // namespace gui
