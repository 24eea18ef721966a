// Faders, LEDs and the focus marker.
#include <cmath>

#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/interaction.hpp"
#include "guards.hpp"

namespace dravo_studio {
namespace {

using gui::Color32;
using gui::Vec2;

Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color32::from_rgb(r, g, b); }

}  // namespace

// Draws scale marks, track and cap, centred in rect. The track length comes from travel, and rect
// supplies only the centre and the width for the marks. The accent colour is used by the compact
// cap, the indicator colour by the full-size one.
void paint_fader(const gui::Painter& painter, gui::Rect rect, float travel, float value, bool compact, Color32 legend,
                 Color32 indicator, Color32 accent) {
    if (!detail::usable_rect(rect) || !detail::usable_size(travel)) return;
    value = detail::unit_value(value);
    const Vec2 c = rect.center();
    const float w = rect.width();
    const float top = c.y - travel / 2.0f;
    const float bottom = c.y + travel / 2.0f;
    // Thirteen marks make twelve equal steps, from the bottom up. Each third one is longer, and
    // mark 6, at half travel, is the brightest.
    for (int i = 0; i <= 12; ++i) {
        const float y = bottom - float(i) * travel / 12.0f;
        const bool third = i % 3 == 0;
        const float half = std::min((third ? 0.36f : 0.27f) * w, 25.0f);
        const float f = i == 6 ? 0.85f : third ? 0.56f : 0.27f;
        painter.line_segment({c.x - half, y}, {c.x + half, y}, {0.95f, linear_times(legend, f)});
    }
    painter.rect_filled({{c.x - 3.5f, top - 1.0f}, {c.x + 3.5f, bottom + 1.0f}}, {}, Color32::white_alpha(58));
    painter.rect_filled({{c.x - 2.5f, top}, {c.x + 2.5f, bottom}}, {}, rgb(16, 18, 20));
    // Value 0 is at the bottom. With travel 120 centred on y = 100, the bottom is 160 and a value
    // of 0.75 puts the cap at 70.
    const float yv = bottom - value * travel;
    const Vec2 half = compact ? Vec2{12.5f, 6.5f} : Vec2{13.5f, 10.5f};
    const gui::Rect cap{{c.x - half.x, yv - half.y}, {c.x + half.x, yv + half.y}};
    painter.rect_filled(cap.translate({1.0f, 2.0f}).expand(1.0f), gui::CornerRadius::same(1.0f),
                        Color32::black_alpha(110));
    painter.rect_filled(cap.expand(0.8f), {}, rgb(21, 22, 25));
    if (compact) {
        const GradientStop face[] = {{0.0f, rgb(103, 111, 116)}, {1.0f, rgb(38, 42, 48)}};
        paint_gradient_rect(painter, cap, false, face);
        // The compact cap is 25 by 13 points, which leaves a lit slot of 19 by 3.
        paint_recessed_slot(painter, {{cap.min.x + 3.0f, cap.min.y + 5.0f}, {cap.max.x - 3.0f, cap.max.y - 5.0f}},
                            accent, true);
    } else {
        const GradientStop face[] = {{0.0f, rgb(250, 245, 232)},
                                     {0.36f, rgb(156, 155, 152)},
                                     {0.75f, rgb(224, 223, 221)},
                                     {1.0f, rgb(120, 117, 120)}};
        paint_gradient_rect(painter, cap, false, face);
        painter.line_segment({cap.min.x, yv}, {cap.max.x, yv}, {2.0f, indicator});
    }
}

// Draws the bezel, the lens and a small highlight shared by both states. When lit, the glow
// reaches 3.6 r from the centre and covers the bezel too, so neighbours need room for it.
void paint_led(const gui::Painter& painter, Vec2 c, float r, Color32 color, bool lit) {
    if (!detail::usable_centre(c) || !detail::usable_size(r)) return;
    painter.circle({c.x, c.y + 0.75f}, r + 1.6f, Color32::white_alpha(80), {});
    painter.circle(c, r + 1.3f, rgb(20, 17, 18), {});
    if (lit) {
        // Runs from the widest and weakest halo inwards, so the overlapping layers brighten
        // towards the lens.
        for (const auto& [k, strength] : {std::pair{3.6f, 0.05f}, {2.6f, 0.09f}, {1.77f, 0.27f}, {1.2f, 0.54f}})
            painter.circle(c, k * r, linear_times(color, strength), {});
        painter.circle(c, r, color, {});
        painter.circle({c.x - 0.09f * r, c.y - 0.14f * r}, 0.56f * r, mixed_toward(color, Color32::white(), 0.78f), {});
    } else {
        // An unlit lens keeps 17 percent of its colour, so it can still be told apart.
        painter.circle(c, r, mixed_toward(rgb(27, 24, 25), color, 0.17f), {});
    }
    painter.circle({c.x - 0.25f * r, c.y - 0.41f * r}, 0.24f * r, Color32::white_alpha(150), {});
}

// Focus takes precedence over hover: a focused control gets a full outline inside its rect, a
// merely hovered one a small corner mark at the lower left with arms of 6 points.
void paint_focus_outline(const gui::Painter& painter, gui::Rect rect, const gui::Response& response, Color32 color) {
    if (!detail::usable_rect(rect)) return;
    if (painter.ctx().interaction().has_focus(response.id)) {
        painter.rect_stroke(rect.shrink(1.5f), {}, {2.0f, color}, gui::StrokeKind::Inside);
    } else if (response.hovered) {
        const gui::Stroke mark{1.5f, linear_times(color, 0.75f)};
        const Vec2 corner{rect.min.x + 3.0f, rect.max.y - 3.0f};
        painter.line_segment(corner, {rect.min.x + 3.0f, rect.max.y - 9.0f}, mark);
        painter.line_segment(corner, {rect.min.x + 9.0f, rect.max.y - 3.0f}, mark);
    }
}

}  // namespace dravo_studio
