/*
 * Turns a control's theme, variant and interaction state into colours and paints its body.
 * paint_control_surface leads: it takes resting and hover colours from control_visuals, blends
 * them by an eased hover amount or derives a pressed colour, and passes the result to
 * paint_surface_shape, which draws a flat shape, a bordered shape or the raised key. It returns
 * the clipped painter, the text colour and an offset that follows the press, for drawing the label
 * on top.
 */
#include <algorithm>
#include <cmath>

#include "dravo/components/button.hpp"
#include "dravo/theme/color_mix.hpp"
#include "gui/font_set.hpp"

namespace dravo {

namespace {

using gui::Color32;

Color32 scaled(Color32 c, float f) { return c.gamma_multiply(f); }

float luminance(Color32 c) { return (0.299f * c.r + 0.587f * c.g + 0.114f * c.b) / 255.0f; }

// The raised key: a dark base, a 7 × 4 gradient mesh and the indicator bar near its bottom edge.
void paint_raised_key(const gui::Painter& p, gui::Rect r, Color32 paint, Color32 accent, bool selected, bool pressed) {
    const float w = r.width();
    const float h = r.height();
    // Below 9.55 points of height the pressed rows at 4.8 and h − 4.75 would cross and fold the
    // mesh; the limit of 10 keeps the rows in order, and NaN sizes fail it as well.
    if (!(w >= 10.0f) || !(h >= 10.0f)) return;
    const float f = w - 2.0f;
    const float o = pressed ? 1.0f : 0.0f;
    p.rect_filled(r, gui::CornerRadius::same(2.0f), Color32::from_rgb(6, 9, 12));

    const auto light = [&](float x) { return lerp_color32(paint, Color32::white(), x); };
    const auto dark = [&](float x) { return lerp_color32(paint, Color32::black(), x); };
    // Rows run from the top down. A press moves the first six by about 1.6 points while the last
    // stays, so the key seems to sink: at height 26 the fourth row goes from 19.7 to 21.25 and the
    // last remains at 24.5.
    const float rows[7] = {1.0f + 1.6f * o, 2.0f + 1.6f * o, 3.2f + 1.6f * o, h - 6.3f + 1.55f * o,
                           h - 5.2f + 1.55f * o, h - 4.3f + 1.55f * o, h - 1.5f};
    const Color32 row_colors[7] = {light(0.55f), light(0.17f), light(0.05f), dark(0.045f),
                                   light(0.09f), dark(0.3f),   dark(0.5f)};
    const float cols[4] = {1.0f, 2.5f, f - 0.5f, f + 1.0f};
    const float col_dark[4] = {0.17f, 0.0f, 0.0f, 0.29f};

    gui::Mesh mesh;
    mesh.vertices.reserve(28);
    mesh.indices.reserve(108);
    // Sampling the white texel leaves the vertex colours unchanged by the font texture.
    const gui::Vec2 uv = p.ctx().fonts().white_uv();
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 4; ++j) {
            const Color32 c = lerp_color32(row_colors[i], Color32::black(), col_dark[j] + 0.12f * o);
            mesh.vertices.push_back({{r.min.x + cols[j], r.min.y + rows[i]}, uv, c.to_u32()});
        }
    for (std::uint32_t i = 0; i < 6; ++i)
        for (std::uint32_t j = 0; j < 3; ++j) {
            // Vertices lie row by row, four to a row, and each cell is two triangles: i = 1, j = 2
            // gives a = 6 and the triangles 6, 7, 11 and 6, 11, 10. The 18 cells fill the 108
            // reserved indices.
            const std::uint32_t a = i * 4 + j;
            mesh.indices.insert(mesh.indices.end(), {a, a + 1, a + 5, a, a + 5, a + 4});
        }
    p.mesh(mesh);

    // Half the bar's length: a key 40 points wide gives 0.17 × 38 = 6.46, limited to 6.
    const float half = std::clamp(0.17f * f, 1.0f, 6.0f);
    const float cx = r.min.x + w * 0.5f;
    const float y = r.min.y + h - 4.3f + 1.55f * o - 1.35f;
    p.line_segment({cx - half, y}, {cx + half, y}, {1.9f, lerp_color32(paint, Color32::black(), 0.7f)});
    if (selected) {
        // The wide, faint glow goes first so that the narrow bar stays crisp on top.
        p.line_segment({cx - half, y}, {cx + half, y}, {4.0f, scaled(accent, 0.22f)});
        p.line_segment({cx - half, y}, {cx + half, y}, {1.35f, accent});
    } else {
        p.line_segment({cx - half, y + 0.3f}, {cx + half, y + 0.3f}, {0.75f, scaled(accent, 0.36f)});
    }
}

}  // namespace

gui::Color32 tone_color(const Theme& t, Tone tone) {
    switch (tone) {
        case Tone::Accent: return t.accent;
        case Tone::Success: return t.success;
        case Tone::Warning: return t.warning;
        case Tone::Danger: return t.error;
        default: return t.text_muted;
    }
}

ControlVisuals control_visuals(const Theme& t, ButtonVariant variant, bool selected, std::optional<Color32> accent) {
    const bool dark = t.dark;
    const bool plain = variant == ButtonVariant::Neutral || variant == ButtonVariant::Quiet;
    // A custom accent counts for Neutral and Quiet only; the other variants ignore it here.
    if (plain && accent) {
        Color32 fill = mix_color(t.surface_raised, t.text, dark ? 0.045f : 0.012f);
        if (selected) fill = mix_color(fill, *accent, dark ? 0.14f : 0.09f);
        // Hover is mixed on top of the selected tint: in the dark theme 14 % accent, then 12.5 %
        // of the remainder, makes about 25 %.
        return {scaled(t.border, 0.69f), fill, mix_color(fill, *accent, dark ? 0.125f : 0.065f),
                selected ? *accent : t.text};
    }
    switch (variant) {
        case ButtonVariant::Accent: {
            // Light text darkens the accent on hover and dark text lightens it, so the label gains
            // contrast.
            const bool toward_black = luminance(t.on_accent) > 0.5f;
            return {std::nullopt, t.accent, shade_color(t.accent, toward_black, 0.08f), t.on_accent};
        }
        case ButtonVariant::Neutral:
        case ButtonVariant::Quiet:
            if (selected)
                return {scaled(t.accent_strong, 0.24f), t.accent_tint, mix_color(t.accent_tint, t.accent_strong, 0.07f),
                        t.accent_strong};
            if (variant == ButtonVariant::Quiet) return {std::nullopt, Color32::transparent(), t.control, t.text};
            if (dark)
                return {std::nullopt, mix_color(t.surface_raised, t.text, 0.048f), mix_color(t.control, t.text, 0.055f),
                        t.text};
            return {t.border, t.surface_raised, mix_color(t.control, t.text, 0.055f), t.text};
        case ButtonVariant::Danger:
            return {std::nullopt, mix_color(t.surface_raised, t.error, dark ? 0.14f : 0.08f),
                    mix_color(t.surface_raised, t.error, dark ? 0.22f : 0.14f), t.error};
        case ButtonVariant::DangerSolid: break;
    }
    // DangerSolid arrives here; the dark theme takes a fixed red in place of its error colour,
    // under white text in both themes.
    const Color32 base = dark ? Color32::from_rgb(0xC4, 0x26, 0x22) : t.error;
    return {std::nullopt, base, shade_color(base, true, 0.08f), Color32::white()};
}

void paint_surface_shape(const gui::Painter& p, gui::Rect r, float radius, Color32 fill, std::optional<Color32> outline,
                         const SurfaceDetails& d, bool pressed) {
    if (!r.is_sane() || !(r.width() > 0.0f) || !(r.height() > 0.0f)) return;
    const gui::CornerRadius corners = gui::CornerRadius::same(radius);
    // Tested before the accent, so the raised key appears only in the Raised style, where it also
    // replaces any outline.
    if (d.style == ControlStyle::Flat) {
        if (fill.a > 0) p.rect_filled(r, corners, fill);
        if (outline) p.rect_stroke(r, corners, {1.0f, scaled(*outline, 0.62f)}, gui::StrokeKind::Inside);
        return;
    }
    if (d.accent) {
        paint_raised_key(p, r, fill, *d.accent, d.selected, pressed);
        return;
    }
    if (fill.is_transparent()) return;
    std::optional<Color32> stroke = outline;
    if (!stroke && is_solid(d.variant)) stroke = Color32::black_alpha(22);
    if (!stroke && d.variant == ButtonVariant::Neutral) stroke = Color32::white_alpha(16);
    if (stroke && pressed) stroke = scaled(*stroke, 0.55f);
    p.rect(r, corners, fill, stroke ? gui::Stroke{1.0f, *stroke} : gui::Stroke{}, gui::StrokeKind::Inside);
}

SurfacePaint paint_control_surface(gui::Ui& ui, const Theme& t, const gui::Response& response, gui::Rect rect,
                                   std::uint8_t corner_radius, const ButtonStyle& style) {
    gui::Context& ctx = ui.ctx();
    const float radius = rounding_on(ui) ? float(corner_radius) : 0.0f;
    const gui::InteractionHub& hub = ctx.interaction();
    const bool enabled = response.enabled;
    const bool focused = enabled && hub.window_focused() && response.has_focus;
    // Keyboard focus lights the control as hover does. A disabled control still runs the
    // transition, with target 0, so its hover amount fades out.
    const float h = kit_transition(ctx, response.id.with("hover"), 0.1f, enabled && (response.hovered || focused) ? 1.0f : 0.0f, t);
    const bool pressed = enabled && response.pointer_down_on;
    const bool solid = is_solid(style.variant);

    ControlVisuals v = control_visuals(t, style.variant, style.selected, style.accent);
    if (style.accent && style.fill) {
        v.fill = *style.fill;
        v.hover_fill = mix_color(*style.fill, Color32::white(), 0.17f);
    }
    Color32 text = v.text;
    if (!enabled && solid) {
        text = t.text_muted;
        v.fill = v.hover_fill = t.surface_raised;
    } else if (style.variant == ButtonVariant::Quiet && style.quiet_text && !style.selected) {
        text = mix_color(t.text_muted, t.text, 0.18f + 0.82f * h);
    }
    Color32 paint;
    // A press skips the transition and starts from the full hover colour, so it shows at once.
    // Solid fills move away from the text's brightness, which keeps the label readable.
    if (pressed && solid)
        paint = mix_color(v.hover_fill, luminance(text) <= 0.5f ? Color32::white() : Color32::black(), 0.09f);
    else if (pressed)
        paint = mix_color(v.hover_fill, t.text, 0.08f);
    else
        paint = lerp_color32(v.fill, v.hover_fill, h);

    const ControlStyle look = control_style(ctx);
    const gui::Painter painter = ui.painter().with_clip_rect(rect);
    paint_surface_shape(painter, rect, radius, paint, v.outline, {look, style.accent, style.variant, style.selected},
                        pressed);
    // The painter clips to the control, so the ring is drawn inside it, 1 to 2.5 points from the
    // edge.
    if (focused)
        painter.rect_stroke(rect.shrink(1.0f), gui::CornerRadius::same(std::max(radius - 1.0f, 0.0f)),
                            {1.5f, solid ? text : t.accent_strong}, gui::StrokeKind::Inside);
    // Only raised keys with an accent move their label: from −0.7 to 0.75 on a press, close to the
    // travel of the key's face.
    const float offset = style.accent && look == ControlStyle::Raised ? (pressed ? 0.75f : -0.7f) : 0.0f;
    return {painter, text, offset};
}

}  // namespace dravo
