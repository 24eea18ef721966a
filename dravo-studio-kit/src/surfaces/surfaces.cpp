/*
 * Paints the surfaces that controls sit on: panels, textures, windows, slots, wells, screws and
 * scrims. Most are stacks of plain fills and thin lines, from back to front, with
 * paint_gradient_rect supplying the shading. A panel fills its rect, has paint_hardware_texture
 * tile the material over it, then covers that with a translucent gradient and edge lines. Some
 * painters draw beyond the rect they are given, so callers must leave room or set a clip.
 */
#include "dravo_studio/surfaces/surfaces.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dravo/theme/color_mix.hpp"
#include "white_texel.hpp"

namespace dravo_studio {
namespace {

using gui::Color32;

bool finite_rect(const gui::Rect& r) {
    return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) && std::isfinite(r.max.y);
}

// Non-empty, finite and within the toolkit's coordinate range.
bool drawable_rect(const gui::Rect& r) { return r.is_sane() && r.min.x < r.max.x && r.min.y < r.max.y; }

void hline(const gui::Painter& p, float x0, float x1, float y, Color32 c) { p.line_segment({x0, y}, {x1, y}, {1.0f, c}); }
void vline(const gui::Painter& p, float x, float y0, float y1, Color32 c) { p.line_segment({x, y0}, {x, y1}, {1.0f, c}); }

// Tiles [first, end) of side `tile` from `lo` to `hi` that meet the clip span.
struct TileSpan {
    std::size_t first = 0;
    std::size_t end = 0;
};
// Counts tiles from lo and keeps those the clip touches. For a span of 0 to 1000, tiles of 256 and
// a clip of 300 to 600, count is 4, first is 1 and end is 3, so tiles 1 and 2 are laid.
TileSpan tiles_within(float lo, float hi, float tile, float clip_lo, float clip_hi) {
    const double count = std::ceil((double(hi) - lo) / tile);
    const double first = std::max(0.0, std::floor((double(clip_lo) - lo) / tile));
    const double end = std::min(count, std::floor((double(clip_hi) - lo) / tile) + 1.0);
    // Written as a negation so that NaN also gives an empty span. It also catches a clip outside
    // the rect before a negative end could be cast to an unsigned type.
    if (!(end > first)) return {};
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(end)};
}

}  // namespace

Color32 linear_times(Color32 c, float f) { return c.linear_multiply(f); }

Color32 mixed_toward(Color32 c, Color32 target, float t) { return dravo::lerp_color32(c, target, t); }

// Scales colour and alpha together, as premultiplied colour needs. Adding 0.5 rounds to the
// nearest step, and factors above 1 stop at 255. Zero, negative and NaN factors give transparent.
Color32 at_opacity(Color32 c, float f) {
    if (!(f > 0.0f)) return Color32::transparent();
    auto ch = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(float(v) * f + 0.5f, 0.0f, 255.0f)); };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// Builds one mesh with a pair of vertices per stop and lets the colours blend between pairs.
// horizontal means that the colour changes along x. Positions are fractions of the rect and are
// neither sorted nor clamped, so stops should come in order within 0 to 1.
void paint_gradient_rect(const gui::Painter& painter, gui::Rect rect, bool horizontal,
                         std::span<const GradientStop> stops) {
    // Also keeps the size() - 1 below from wrapping round on an empty span.
    if (stops.size() < 2 || !rect.is_sane()) return;
    gui::Mesh mesh;
    mesh.texture = detail::white_texel(painter.ctx());
    mesh.vertices.reserve(stops.size() * 2);
    mesh.indices.reserve((stops.size() - 1) * 6);
    for (const GradientStop& s : stops) {
        // Nothing has been submitted yet, so one bad stop drops the whole gradient.
        if (!std::isfinite(s.position)) return;
        const std::uint32_t c = s.color.to_u32();
        if (horizontal) {
            const float x = rect.min.x + s.position * rect.width();
            mesh.vertices.push_back({{x, rect.min.y}, detail::kWhiteUv, c});
            mesh.vertices.push_back({{x, rect.max.y}, detail::kWhiteUv, c});
        } else {
            const float y = rect.min.y + s.position * rect.height();
            mesh.vertices.push_back({{rect.min.x, y}, detail::kWhiteUv, c});
            mesh.vertices.push_back({{rect.max.x, y}, detail::kWhiteUv, c});
        }
    }
    // Two triangles join each pair to the one before: i = 1 gives 0, 1, 2 and 2, 1, 3.
    for (std::uint32_t i = 1; i < stops.size(); ++i)
        mesh.indices.insert(mesh.indices.end(), {2 * i - 2, 2 * i - 1, 2 * i, 2 * i, 2 * i - 1, 2 * i + 1});
    painter.mesh(mesh);
}

void paint_hardware_panel(const PanelFinish& finish, const gui::Painter& painter, gui::Rect rect) {
    if (!drawable_rect(rect)) return;
    const gui::Painter p = painter.with_clip_rect(rect);
    const Color32 c = finish.color;
    p.rect_filled(rect, {}, c);
    paint_hardware_texture(finish.material, p, rect);
    // These stops stay translucent, or they would hide the texture just laid.
    const GradientStop shade[] = {{0.0f, at_opacity(mixed_toward(c, Color32::white(), 0.115f), 0.65f)},
                                  {0.18f, at_opacity(c, 0.55f)},
                                  {0.8f, at_opacity(c, 0.52f)},
                                  {1.0f, at_opacity(mixed_toward(c, Color32::black(), 0.3f), 0.53f)}};
    paint_gradient_rect(p, rect, false, shade);
    // Offsets of half a point keep the one-point lines wholly inside the clip. Light edges at the
    // top and left and dark ones at the bottom and right make the panel look raised.
    hline(p, rect.min.x, rect.max.x, rect.min.y + 0.5f, Color32::white_alpha(57));
    hline(p, rect.min.x, rect.max.x, rect.max.y - 1.5f, Color32::black_alpha(65));
    hline(p, rect.min.x, rect.max.x, rect.max.y - 0.5f, Color32::black_alpha(197));
    vline(p, rect.min.x + 0.5f, rect.min.y, rect.max.y, Color32::white_alpha(22));
    vline(p, rect.max.x - 0.5f, rect.min.y, rect.max.y, Color32::black_alpha(80));
}

// Repeats the material's print from the rect's top left corner, so the pattern moves with the rect
// and not with the clip. The tiles share one mesh.
void paint_hardware_texture(SurfaceMaterial material, const gui::Painter& painter, gui::Rect rect) {
    if (!drawable_rect(rect)) return;
    gui::Context& ctx = painter.ctx();
    dravo::Print& print = surface_print(ctx, material);
    const gui::TextureId texture = dravo::print_texture(print, ctx, 1.0f);
    const float tw = float(print.base->width);
    const float th = float(print.base->height);
    // Only the tiles that meet the clip are laid (the others would be culled), so a rect far
    // larger than the window costs no more than the window.
    const gui::Rect clip = painter.clip_rect();
    const TileSpan cols = tiles_within(rect.min.x, rect.max.x, tw, clip.min.x, clip.max.x);
    const TileSpan rows = tiles_within(rect.min.y, rect.max.y, th, clip.min.y, clip.max.y);
    gui::Mesh mesh;
    mesh.texture = texture;
    const std::uint32_t white = Color32::white().to_u32();
    for (std::size_t row = rows.first; row < rows.end; ++row) {
        const float y0 = rect.min.y + float(row) * th;
        const float y1 = std::min(y0 + th, rect.max.y);
        // An edge tile is cut, not squeezed: 88 points left of a 256-point tile use only 0.34 of
        // the texture.
        const float v1 = (y1 - y0) / th;
        for (std::size_t col = cols.first; col < cols.end; ++col) {
            const float x0 = rect.min.x + float(col) * tw;
            const float x1 = std::min(x0 + tw, rect.max.x);
            const float u1 = (x1 - x0) / tw;
            // Must be read before the four vertices are added, since the indices count from it.
            const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
            mesh.vertices.push_back({{x0, y0}, {0.0f, 0.0f}, white});
            mesh.vertices.push_back({{x1, y0}, {u1, 0.0f}, white});
            mesh.vertices.push_back({{x1, y1}, {u1, v1}, white});
            mesh.vertices.push_back({{x0, y1}, {0.0f, v1}, white});
            mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    }
    if (!mesh.vertices.empty()) painter.mesh(mesh);
}

// Draws a dark frame, a faint inner rim and nearly black glass that keeps at most a tenth of the
// screen colour. The minimum side of 6 leaves glass at least 2 points wide after the inset of 2 on
// each side.
void paint_display_window(const gui::Painter& painter, gui::Rect rect, Color32 screen) {
    if (!finite_rect(rect) || !(std::min(rect.width(), rect.height()) >= 6.0f)) return;
    const gui::Painter p = painter.with_clip_rect(rect);
    p.rect_filled(rect, gui::CornerRadius::same(2.0f), Color32::from_rgb(5, 6, 7));
    hline(p, rect.min.x + 2.0f, rect.max.x - 2.0f, rect.max.y - 0.5f, Color32::white_alpha(75));
    p.rect_stroke(rect.shrink(1.5f), gui::CornerRadius::same(1.0f), {1.0f, Color32::white_alpha(19)},
                  gui::StrokeKind::Inside);
    const Color32 black = Color32::black();
    const GradientStop glass[] = {{0.0f, mixed_toward(screen, black, 0.9f)},
                                  {0.2f, mixed_toward(screen, black, 0.93f)},
                                  {0.8f, mixed_toward(screen, black, 0.965f)},
                                  {1.0f, mixed_toward(screen, black, 0.94f)}};
    paint_gradient_rect(p, rect.shrink(2.0f), false, glass);
    hline(p, rect.min.x + 2.0f, rect.max.x - 2.0f, rect.min.y + 3.0f, Color32::white_alpha(17));
}

// Draws outside rect: 1 point for the dark surround, and 4 for the glow when lit.
void paint_recessed_slot(const gui::Painter& painter, gui::Rect rect, Color32 color, bool lit) {
    if (!finite_rect(rect)) return;
    painter.rect_filled(rect.expand(1.0f), {}, Color32::from_rgb(16, 18, 20));
    if (lit) {
        // Glow layers go from wide and weak to narrow and strong, so they add up towards the slot.
        painter.rect_filled(rect.expand(4.0f), {}, linear_times(color, 0.07f));
        painter.rect_filled(rect.expand(2.0f), {}, linear_times(color, 0.17f));
        painter.rect_filled(rect.expand(1.0f), {}, linear_times(color, 0.32f));
        const GradientStop face[] = {{0.0f, mixed_toward(color, Color32::white(), 0.67f)}, {1.0f, color}};
        paint_gradient_rect(painter, rect, false, face);
    } else {
        const GradientStop face[] = {{0.0f, Color32::from_rgb(38, 40, 42)},
                                     {1.0f, mixed_toward(color, Color32::black(), 0.79f)}};
        paint_gradient_rect(painter, rect, false, face);
    }
}

void paint_label_plate(const gui::Painter& painter, gui::Rect rect) {
    const auto radius = gui::CornerRadius::same(4.0f);
    painter.rect_filled(rect, radius, Color32::from_rgb(12, 17, 27));
    // The border lies outside, so the plate takes up one point more than rect on each side.
    painter.rect_stroke(rect, radius, {1.0f, Color32::from_rgb(48, 59, 77)}, gui::StrokeKind::Outside);
}

// Draws a cross-head screw of fixed size. slot_angle turns the cross, and a non-finite angle
// counts as 0.
void paint_screw(const gui::Painter& painter, gui::Vec2 c, float slot_angle) {
    if (!c.is_sane()) return;
    painter.circle({c.x, c.y + 0.8f}, 4.6f, Color32::from_rgb(8, 9, 10), {});
    painter.circle(c, 4.0f, Color32::from_rgb(115, 116, 119), {});
    painter.circle({c.x - 0.4f, c.y - 0.65f}, 3.4f, Color32::from_rgb(183, 186, 188), {});
    painter.circle({c.x, c.y + 0.7f}, 2.9f, Color32::from_rgb(116, 117, 117), {});
    if (!std::isfinite(slot_angle)) slot_angle = 0.0f;
    for (const float theta : {slot_angle, slot_angle + std::numbers::pi_v<float> / 2.0f}) {
        const gui::Vec2 d{2.45f * std::cos(theta), 2.45f * std::sin(theta)};
        painter.line_segment(c - d, c + d, {1.0f, Color32::from_rgb(28, 31, 35)});
    }
}

// Leaves a dark frame 2 points wide around rect. The light fill beneath it is shifted down by 1.5,
// so it shows only as a lip along the bottom edge, down to 3.3 points below rect.
void paint_inset_well(const gui::Painter& painter, gui::Rect rect, Color32 face) {
    if (!finite_rect(rect)) return;
    const auto one = gui::CornerRadius::same(1.0f);
    painter.rect_filled(rect.translate({0.0f, 1.5f}).expand(1.8f), one, Color32::white_alpha(100));
    painter.rect_filled(rect.expand(2.0f), one, Color32::from_rgb(13, 16, 19));
    painter.rect_filled(rect, {}, face);
    painter.rect_stroke(rect, {}, {1.0f, Color32::black_alpha(146)}, gui::StrokeKind::Inside);
}

// Opacity is clamped to 0 to 1, with NaN as 0, and scales a peak alpha of 128 for dark or 52 for
// light: 0.5 gives 64 or 26. Near-zero opacity and rects of 2 points or less draw nothing.
void paint_scrim_fill(const gui::Painter& painter, gui::Rect rect, std::uint8_t corner_radius, bool dark,
                      float opacity) {
    opacity = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    if (opacity <= 0.002f || !finite_rect(rect) || !(rect.width() > 2.0f) || !(rect.height() > 2.0f)) return;
    const auto alpha = static_cast<std::uint8_t>(std::clamp(std::round((dark ? 128.0f : 52.0f) * opacity), 0.0f, 255.0f));
    const Color32 fill = dark ? Color32::from_unmultiplied(8, 10, 14, alpha) : Color32::from_unmultiplied(15, 20, 30, alpha);
    painter.with_clip_rect(rect).rect_filled(rect, gui::CornerRadius::same(float(corner_radius)), fill);
}

}  // namespace dravo_studio
