/*
 * Draws knobs, press buttons and toggle levers as stacked layers, from the shadow up to the
 * highlight. For a knob with a value, paint_knob_scale lays the ticks, turns the value into an
 * angle and passes the matching unit vector to paint_knob_cap. The cap paints its shadow, a
 * printed texture and, when the direction is usable, a pointer whose shape depends on the style.
 * paint_knob_body puts the same cap on a hex nut and asks for no pointer; the lever shares that
 * nut. Angles are in radians, with y growing downwards.
 */
#include <array>
#include <cmath>
#include <numbers>

#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "guards.hpp"

namespace dravo_studio {
namespace {

using gui::Color32;
using gui::Vec2;
constexpr float kPi = std::numbers::pi_v<float>;

Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color32::from_rgb(r, g, b); }

void disc(const gui::Painter& p, Vec2 c, float radius, Color32 fill) { p.circle(c, radius, fill, {}); }

// The pointer of a cap, in the frame of U (along the pointer) and V (across it).
struct PointerFrame {
    // u and v carry the cap radius in their length, so at() takes fractions of the radius: a = 1
    // is the cap edge, and a = 1.12 lies just outside it.
    Vec2 c, u, v;
    Vec2 at(float a, float b = 0.0f) const { return {c.x + a * u.x + b * v.x, c.y + a * u.y + b * v.y}; }
};

// Picks the pointer shape by style. Positions scale with the cap through the frame, while several
// line widths are fixed in points. Style 9 draws nothing, and lamp is used by style 6 alone.
void paint_pointer(const gui::Painter& p, const PointerFrame& f, float r, CapStyle style, Color32 lamp) {
    // Keeps the line readable on small caps and slim on large ones: r = 10 gives 1.3, raised to
    // 1.7; r = 20 gives 2.6; r = 30 gives 3.9, cut to 3.6.
    const float line_width = std::clamp(0.13f * r, 1.7f, 3.6f);
    auto line = [&](Vec2 a, Vec2 b, float w, Color32 c) { p.line_segment(a, b, {w, c}); };
    switch (style) {
        case 0:
        case 1:
        case 8: line(f.at(0.28f), f.at(0.87f), line_width, rgb(255, 245, 219)); break;
        case 3:
        case 4:
        case 5: line(f.at(0.28f), f.at(0.87f), line_width, rgb(24, 22, 22)); break;
        case 7:
            line(f.at(0.12f), f.at(0.58f), line_width, rgb(24, 22, 22));
            line(f.at(0.65f), f.at(1.0f), 1.8f, rgb(255, 248, 222));
            break;
        case 2: {
            const std::array<Vec2, 3> tri{f.at(0.48f, 0.16f), f.at(1.12f), f.at(0.48f, -0.16f)};
            p.path(tri, true, rgb(251, 237, 207), {0.85f, rgb(33, 28, 20)});
            line(f.at(0.1f), f.at(0.85f), 1.8f, rgb(56, 46, 34));
            break;
        }
        // The dark disc goes first and is larger, so it remains as a rim around the lamp.
        case 6:
            disc(p, f.at(0.61f), 0.119f * r, rgb(20, 23, 26));
            disc(p, f.at(0.61f), 0.08f * r, lamp);
            break;
        case 9: break;
        // Negative distances lie behind the centre, so this long head spans the whole cap and
        // slightly overshoots it at both ends.
        case 10: {
            const std::array<Vec2, 6> head{f.at(1.08f, -0.095f), f.at(1.08f, 0.095f), f.at(-0.5f, 0.32f),
                                           f.at(-1.07f, 0.26f),  f.at(-1.07f, -0.26f), f.at(-0.5f, -0.32f)};
            p.path(head, true, rgb(23, 23, 25), {1.0f, rgb(7, 6, 6)});
            line(f.at(0.98f, -0.07f), f.at(-0.58f, -0.27f), 1.4f, rgb(84, 83, 88));
            line(f.at(0.13f), f.at(1.02f), 2.5f, rgb(255, 237, 210));
            break;
        }
        case 11:
        case 12:
        case 14: {
            const Color32 c = style == 14 ? rgb(40, 38, 42) : rgb(255, 243, 224);
            line(f.at(0.44f), f.at(0.97f), std::max(0.15f * r, 1.6f), c);
            disc(p, f.at(0.25f), 0.087f * r, c);
            break;
        }
        default: {  // 13 and 15
            const Color32 c = rgb(43, 19, 13);
            line(f.at(-0.14f), f.at(0.66f), 1.8f, c);
            disc(p, f.at(0.8f), 0.11f * r, c);
            break;
        }
    }
}

}  // namespace

// Paints a cap of radius r, with a pointer if direction is finite and not zero. The direction is
// not normalised here: pass a unit vector, since a longer one stretches the pointer past the cap.
void paint_knob_cap(const gui::Painter& painter, Vec2 centre, float r, CapStyle style, Vec2 direction, Color32 lamp) {
    if (!detail::usable_centre(centre) || !detail::usable_size(r)) return;
    // An unknown style falls back to 0 before it selects the print and the pointer.
    if (style >= kCapStyleCount) style = 0;
    const float x = centre.x, y = centre.y;
    struct ShadowDisc {
        float a, radius;
        std::uint8_t alpha;
    };
    // The discs shrink as their alpha rises, so the overlaps build a shadow that is darkest near
    // the cap and fades outwards.
    for (const ShadowDisc& s : {ShadowDisc{0.24f, 1.18f, 25}, ShadowDisc{0.2f, 1.11f, 36}, ShadowDisc{0.15f, 1.045f, 70},
                                ShadowDisc{0.1f, 1.0f, 165}})
        disc(painter, {x + 0.055f * r, y + s.a * r}, s.radius * r, Color32::black_alpha(s.alpha));
    disc(painter, {x, y + 0.09f * r}, 0.99f * r, rgb(18, 17, 17));
    gui::Context& ctx = painter.ctx();
    // The last argument is texels per point: the texture side is spread over the cap's diameter of
    // 2r.
    const gui::TextureId texture =
        dravo::print_texture(cap_print(ctx, style), ctx, float(kCapTextureSide) / (2.0f * r));
    painter.image(texture, {{x - r, y - r}, {x + r, y + r}}, {{0.0f, 0.0f}, {1.0f, 1.0f}}, Color32::white());
    const bool pointer = std::isfinite(direction.x) && std::isfinite(direction.y) &&
                         (direction.x != 0.0f || direction.y != 0.0f);
    if (!pointer) return;
    // v is u turned by a quarter: for a pointer straight up, (0, -1), v becomes (-r, 0), so
    // positive b lies to the left.
    const PointerFrame frame{centre, {direction.x * r, direction.y * r}, {direction.y * r, -direction.x * r}};
    paint_pointer(painter, frame, r, style, lamp);
}

// The counts are all odd, so that n / 2 is the exact middle tick: 4 of 9, 5 of 11, 10 of 21.
int knob_tick_count(float diameter, CapStyle style) {
    if (style == 3 || style == 6) return 21;
    return diameter >= 34.0f ? 11 : 9;
}

// Sweeps 270 degrees clockwise on screen: 0 sits at 135 degrees (lower left), 0.5 at 270 (straight
// up) and 1 at 405 (lower right). Out-of-range values stop at the ends.
float knob_angle(float value) { return (0.75f + 1.5f * detail::unit_value(value)) * kPi; }

// Draws the tick ring and then the cap, centred in rect; the ring's size comes from diameter, not
// from rect. lit_arc has an effect only for style 6.
void paint_knob_scale(const gui::Painter& painter, gui::Rect rect, float diameter, float value, CapStyle style,
                      Color32 legend, Color32 accent, bool lit_arc) {
    if (!detail::usable_rect(rect) || !detail::usable_size(diameter)) return;
    if (style >= kCapStyleCount) style = 0;
    value = detail::unit_value(value);
    const Vec2 c = rect.center();
    const float r = diameter / 2.0f;
    const float u = r + 4.1f;
    const int n = knob_tick_count(diameter, style);
    const Color32 major_colour = linear_times(legend, 0.96f);
    const Color32 minor_colour = linear_times(legend, 0.68f);
    const Color32 dim_colour = linear_times(legend, 0.35f);
    for (int i = 0; i < n; ++i) {
        const float t = float(i) / float(n - 1);
        // Must stay the same mapping as knob_angle, or the pointer would no longer meet the ticks.
        const float theta = (0.75f + 1.5f * t) * kPi;
        const Vec2 dir{std::cos(theta), std::sin(theta)};
        const Vec2 p = detail::along(c, u, dir);
        const bool major = i == 0 || i == n - 1 || i == n / 2;
        const Color32 tick = major ? major_colour : minor_colour;
        if (style == 1 || style == 5 || style == 8) {
            disc(painter, p, major ? 1.55f : 0.92f, tick);
        } else if (style == 6) {
            // The comparison includes equality, so value 0 still lights the first tick, and 0.5
            // lights 11 of the 21.
            const Color32 lit = lit_arc && t <= value ? accent : dim_colour;
            painter.line_segment(detail::along(p, -1.5f, dir), detail::along(p, 1.5f, dir), {1.85f, lit});
        } else {
            const float half = major ? 2.3f : 1.25f;
            painter.line_segment(detail::along(p, -half, dir), detail::along(p, half, dir),
                                 {major ? 1.55f : 0.9f, tick});
        }
    }
    const float theta_v = knob_angle(value);
    paint_knob_cap(painter, c, r, style, {std::cos(theta_v), std::sin(theta_v)}, accent);
}

// Draws a nut with corners at the top and bottom. Its faces are triangles from the centre, and the
// dark disc then hides all but their outer rim: at radius 10 the flats lie 8.66 from the centre
// and the disc covers 7.8.
void paint_hex_nut(const gui::Painter& painter, Vec2 c, float radius) {
    if (!detail::usable_centre(c) || !detail::usable_size(radius)) return;
    std::array<Vec2, 6> v{};
    for (int i = 0; i < 6; ++i) {
        const float a = (30.0f + 60.0f * float(i)) * kPi / 180.0f;
        v[i] = {c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
    }
    painter.path(v, true, rgb(38, 38, 38), {1.0f, rgb(13, 12, 11)});
    static const std::array<Color32, 6> facets{rgb(0x57, 0x5A, 0x61), rgb(0xE2, 0xE3, 0xE4), rgb(0x77, 0x79, 0x83),
                                               rgb(0xDF, 0xDC, 0xD4), rgb(0xFE, 0xFB, 0xF8), rgb(0x84, 0x87, 0x93)};
    for (int i = 0; i < 6; ++i) {
        // The modulo joins the last corner back to the first, closing the ring.
        const std::array<Vec2, 3> tri{c, v[i], v[(i + 1) % 6]};
        painter.path(tri, true, facets[i], {});
    }
    disc(painter, c, 0.78f * radius, rgb(23, 23, 24));
    painter.circle(c, 0.8f * radius, Color32::transparent(), {1.1f, rgb(160, 158, 150)});
}

void paint_knob_body(const gui::Painter& painter, Vec2 centre, float r, bool pressed, CapStyle style) {
    if (!detail::usable_centre(centre) || !detail::usable_size(r)) return;
    if (style >= kCapStyleCount) style = 0;
    const float x = centre.x, y = centre.y;
    disc(painter, {x + 1.0f, y + 3.0f}, 1.27f * r, Color32::black_alpha(80));
    disc(painter, centre, 1.21f * r, rgb(41, 40, 39));
    painter.circle(centre, 1.16f * r, Color32::transparent(), {1.4f, rgb(145, 142, 137)});
    paint_hex_nut(painter, centre, r);
    disc(painter, centre, 0.63f * r, rgb(82, 86, 90));
    const GradientStop band[] = {{0.0f, rgb(67, 64, 66)},
                                 {0.19f, rgb(215, 215, 215)},
                                 {0.41f, rgb(82, 84, 88)},
                                 {0.88f, rgb(248, 244, 240)},
                                 {1.0f, rgb(18, 18, 18)}};
    const float hw = 1.23f * r / 2.0f, hh = 0.73f * r / 2.0f;
    paint_gradient_rect(painter, {{x - hw, y - hh}, {x + hw, y + hh}}, true, band);
    // A released cap sits 0.2 r above the centre, a pressed one a single point: at r = 20 it drops
    // from 4 points to 1.
    const float lift = pressed ? 1.0f : 0.2f * r;
    const float scale = style == 3 ? 0.79f : style == 7 ? 0.88f : 0.69f;
    // The zero direction makes paint_knob_cap leave out the pointer, so the transparent lamp
    // colour is not drawn.
    paint_knob_cap(painter, {x, y - lift}, r * scale, style, {0.0f, 0.0f}, Color32::transparent());
}

void paint_toggle_lever(const gui::Painter& painter, Vec2 c, bool up, bool pressed) {
    if (!detail::usable_centre(c)) return;
    const float len = pressed ? 8.5f : 12.0f;
    // Signed offset of the tip from the pivot; up is negative because y grows downwards.
    const float s = up ? -len : len;
    const float x = c.x, y = c.y;
    disc(painter, {x + 0.4f, y + 1.6f}, 10.2f, Color32::black_alpha(114));
    paint_hex_nut(painter, c, 10.0f);
    disc(painter, c, 5.7f, rgb(22, 21, 19));
    painter.line_segment(c, {x + 1.0f, y + s + 2.0f}, {7.0f, Color32::black_alpha(112)});
    const GradientStop bat[] = {{0.0f, rgb(97, 89, 88)},
                                {0.36f, rgb(255, 251, 242)},
                                {0.62f, rgb(156, 146, 136)},
                                {1.0f, rgb(48, 44, 43)}};
    // Centring the bar on s / 2 keeps its top above its bottom in both positions: up gives y - 12
    // to y, down gives y to y + 12.
    paint_gradient_rect(painter, {{x - 3.5f, y + s / 2.0f - len / 2.0f}, {x + 3.5f, y + s / 2.0f + len / 2.0f}}, true,
                        bat);
    disc(painter, {x, y + s}, 4.3f, rgb(69, 67, 68));
    disc(painter, {x - 0.5f, y + s - 0.8f}, 3.6f, rgb(205, 207, 205));
    disc(painter, {x - 1.0f, y + s - 2.0f}, 1.5f, rgb(255, 249, 239));
}

}  // namespace dravo_studio
