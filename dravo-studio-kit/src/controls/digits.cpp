/*
 * Draws one seven-segment character as slanted hexagons. The character first becomes a mask of
 * seven bits, one for each segment, and the painter then walks those bits. A set bit gives a glow
 * with a full-colour hexagon on top, a clear bit a faint hexagon, so unlit segments stay visible.
 */
#include <array>

#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "guards.hpp"

namespace dravo_studio {

std::uint8_t seven_segment_mask(char32_t c) {
    // "+" to "9"; the punctuation between them lights nothing but the minus and plus bar.
    static constexpr std::array<std::uint8_t, 15> kMasks{64, 0, 64, 0, 0, 63, 6, 91, 79, 102, 109, 125, 7, 127, 111};
    // Keeps the table index in range: '+' gives 0, '0' gives 5, '9' gives 14. '1' yields 6, bits 1
    // and 2, the two right-hand segments.
    if (c < U'+' || c > U'9') return 0;
    return kMasks[c - U'+'];
}

void paint_seven_segment_glyph(const gui::Painter& painter, gui::Vec2 centre, float d, char32_t c, gui::Color32 color) {
    if (!detail::usable_centre(centre) || !detail::usable_size(d)) return;
    // Entry s belongs to mask bit s: clockwise from the top, with the middle bar last.
    static constexpr std::array<gui::Vec2, 7> kCentres{{{0, -1}, {0.5f, -0.5f}, {0.5f, 0.5f}, {0, 1},
                                                        {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0, 0}}};
    const std::uint8_t mask = seven_segment_mask(c);
    const gui::Color32 glow = linear_times(color, 0.13f);
    const gui::Color32 faint = linear_times(color, 0.09f);
    for (int s = 0; s < 7; ++s) {
        const gui::Vec2 o = kCentres[s];
        // The x shift of -0.06 times the row leans the glyph right; upright segments use the same
        // slant.
        const gui::Vec2 sc{centre.x + (o.x - 0.06f * o.y) * d, centre.y + o.y * d};
        const bool across = s == 0 || s == 3 || s == 6;
        const gui::Vec2 a = across ? gui::Vec2{d, 0.0f} : gui::Vec2{-0.06f * d, d};
        const gui::Vec2 n{0.08f * a.y, -0.08f * a.x};
        const std::array<gui::Vec2, 6> hex{sc - a * 0.46f,     sc - a * 0.38f + n, sc + a * 0.38f + n,
                                           sc + a * 0.46f,     sc + a * 0.38f - n, sc - a * 0.38f - n};
        if (mask & (1u << s)) {
            painter.line_segment(sc - a * 0.35f, sc + a * 0.35f, {0.4f * d, glow});
            painter.path(hex, true, color, {});
        } else {
            painter.path(hex, true, faint, {});
        }
    }
    // The mask lights only the middle bar for a plus, so its upright is added here.
    if (c == U'+')
        painter.line_segment({centre.x, centre.y - 0.46f * d}, {centre.x, centre.y + 0.46f * d}, {0.15f * d, color});
}

}  // namespace dravo_studio
