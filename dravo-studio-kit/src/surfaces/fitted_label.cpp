/*
 * Fits a text into a box and paints it centred. It tries the wanted size first, then a smaller
 * single line, and for longer texts in tall boxes a wrapped layout.
 */
#include <algorithm>
#include <cmath>

#include "dravo_studio/surfaces/surfaces.hpp"
#include "support/unicode_text.hpp"

namespace dravo_studio {

// Returns the size used and whether the text was wrapped, or a default result when nothing is
// drawn.
FittedLabel paint_fitted_label(const gui::Painter& painter, gui::Rect rect, std::string_view text,
                               const gui::FontId& font, gui::Color32 color) {
    const float w = rect.width();
    const float h = rect.height();
    if (text.empty() || !rect.is_sane() || !(w >= 2.0f) || !(h >= 3.0f)) return {};
    if (!std::isfinite(font.size) || !(font.size > 0.0f)) return {};
    gui::FontSet& fonts = painter.ctx().fonts();
    std::shared_ptr<const gui::Galley> galley = fonts.layout(text, font);
    FittedLabel chosen{font.size, false};
    const float s = std::min(w / galley->size.x, h / galley->size.y);
    if (!(s >= 1.0f)) {
        // Rounds down to half points, but not below 6: size 12 at s = 0.8 gives 19.2, then 19,
        // then 9.5.
        const float reduced = std::max(std::floor(2.0f * s * font.size), 12.0f) / 2.0f;
        chosen = {reduced, false};
        std::shared_ptr<const gui::Galley> two_lines;
        if (h >= 21.0f && reduced < 9.5f && support::count_scalar_values(text) >= 7) {
            // A height of 24 gives a size of about 9.9.
            const float size = std::min(10.5f, std::max(8.0f, h / 2.42f));
            two_lines = fonts.layout(text, {size, font.family}, gui::TextWrap::Wrap, w);
            if (two_lines->size.y <= h && two_lines->size.x <= w + 0.5f)
                chosen = {size, true};
            else
                two_lines.reset();
        }
        galley = two_lines ? two_lines : fonts.layout(text, {reduced, font.family});
    }
    if (galley->rows.empty() || galley->text.empty()) return {};
    const gui::Vec2 c = rect.center();
    // Text still too large at the minimum size is cut off here.
    painter.with_clip_rect(rect.expand(0.75f))
        .galley({c.x - galley->size.x / 2.0f, c.y - galley->size.y / 2.0f}, *galley, color);
    return chosen;
}

}  // namespace dravo_studio
