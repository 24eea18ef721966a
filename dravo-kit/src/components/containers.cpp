/*
 * Computes how a modal enters, where it may sit and how it is shadowed and outlined, decides when
 * a press beside it dismisses it, and paints notice, card and status strip frames. The code keeps
 * two things in context memory between passes: the start and last pass of a shown modal, from
 * which modal_enter derives its animation, and a flag telling that a press began on the scrim.
 * Both need their functions to run in each pass while the modal is shown.
 */
#include "dravo/components/containers.hpp"

#include <algorithm>
#include <cmath>

#include "dravo/components/control_style.hpp"
#include "dravo/theme/color_mix.hpp"
#include "gui/containers.hpp"
#include "gui/interaction.hpp"
#include "gui/layer.hpp"
#include "gui/memory.hpp"

namespace dravo {

namespace {

using gui::Color32;

constexpr float kSpringNorm = 0.99698085f;  // 1 − 9·e⁻⁸: the spring reaches 1 at the end

float unit(double v) { return float(std::clamp(v, 0.0, 1.0)); }
// std::clamp hands NaN back unchanged, so NaN is turned into 0 (invisible) first.
float clamp_opacity(float o) { return std::isnan(o) ? 0.0f : std::clamp(o, 0.0f, 1.0f); }
float round_32(float v) { return std::round(v * 32.0f) / 32.0f; }

gui::Rect screen_rect(const gui::Context& ctx) {
    const gui::Vec2 s = ctx.input().screen_size;
    return {{0.0f, 0.0f}, {round_32(s.x), round_32(s.y)}};
}

std::uint8_t round_byte(float v) { return std::uint8_t(std::clamp(std::round(v), 0.0f, 255.0f)); }

// The colour's own red, green and blue at another alpha.
Color32 with_alpha(Color32 c, std::uint8_t alpha) {
    // Stored channels are premultiplied; swapping only the alpha would change the apparent colour,
    // so it is divided out and multiplied in again.
    const Color32 u = c.to_unmultiplied();
    return Color32::from_unmultiplied(u.r, u.g, u.b, alpha);
}

}  // namespace

// Negative or non-finite times count as 0. Half way through its span a cubic is already at 1 −
// 0.5³ = 0.875, which progress_fast reaches after 0.065 s and progress_slow after 0.085 s.
ModalEnter modal_enter_at(double e) {
    e = std::isfinite(e) ? std::max(e, 0.0) : 0.0;
    const auto cubic = [](float t) { return 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t); };
    ModalEnter m;
    m.progress_slow = cubic(unit(e / 0.17));
    m.progress_fast = cubic(unit(e / 0.13));
    const double f = unit(e / kModalEnterSeconds);
    // At f = 0 the spring is 0 and the offset 12 points; at f = 1 the division by the norm makes
    // it exactly 1 and the offset 0, so no jump is left at the end.
    m.spring = unit((1.0 - (1.0 + 8.0 * f) * std::exp(-8.0 * f)) / double(kSpringNorm));
    m.offset = (1.0f - m.spring) * 12.0f;
    return m;
}

ModalEnter modal_enter(gui::Context& ctx, gui::Id modal_id, bool instant) {
    if (instant || context_theme(ctx).reduced_motion) return {};
    const double t = ctx.input().time;
    const double now = std::isfinite(t) && t >= 0.0 ? t : 0.0;
    const double start = modal_shown_since(ctx, modal_id.with("dravo-modal-enter"), ctx.input().pass_nr, now);
    const double e = std::max(now - start, 0.0);
    // Asks for new frames only while the entry runs; a modal that has settled stops asking.
    if (e < kModalEnterSeconds) ctx.request_repaint_after(0.0, "modal enter");
    return modal_enter_at(e);
}

double modal_shown_since(gui::Context& ctx, gui::Id key, std::uint64_t pass, double now) {
    const auto stored = ctx.memory().get_temp<ModalShownSince>(key);
    double start = now;
    if (stored) {
        // A key seen in the previous pass keeps its start; a gap means the modal was away and
        // starts anew. Stored pass 41 keeps its start at pass 42 but restarts at 43. The increment
        // stops at the maximum, since wrapping to 0 would look like a gap.
        const std::uint64_t next = stored->pass == UINT64_MAX ? UINT64_MAX : stored->pass + 1;
        if (next >= pass) start = stored->start;
    }
    ctx.memory().insert_temp(key, ModalShownSince{start, pass});
    return start;
}

// Insets by a tenth of the size, at most 12 points sideways and 8 vertically, but keeps each side
// at least 32 long even past the screen edge: a width of 20 from x = 0 gets margin 2 and spans 2
// to 34.
gui::Rect modal_safe_area_of(gui::Rect s) {
    const float w = std::isfinite(s.width()) ? s.width() : 0.0f;
    const float h = std::isfinite(s.height()) ? s.height() : 0.0f;
    const float mx = std::clamp(0.1f * w, 0.0f, 12.0f);
    const float my = std::clamp(0.1f * h, 0.0f, 8.0f);
    const gui::Vec2 lo{s.min.x + mx, s.min.y + my};
    return {lo, {std::max(s.max.x - mx, lo.x + 32.0f), std::max(s.max.y - my, lo.y + 32.0f)}};
}

gui::Rect modal_safe_area(const gui::Context& ctx) { return modal_safe_area_of(screen_rect(ctx)); }

std::optional<ModalShadow> modal_panel_shadow(gui::Rect panel, std::uint8_t radius, bool dark, float opacity) {
    const float o = clamp_opacity(opacity);
    if (o <= 0.01f) return std::nullopt;
    // The shadow drops further as opacity rises: in the dark theme at 0.5, 10 × 0.75 = 7.5 rounds
    // to 8 points, with alpha 96 × 0.5 = 48.
    const float dy = std::clamp(std::round((dark ? 10.0f : 8.0f) * (0.5f + 0.5f * o)), -128.0f, 127.0f);
    const gui::Shadow shadow{{0.0f, dy}, dark ? 28.0f : 24.0f, 0.0f, Color32::black_alpha(round_byte((dark ? 96.0f : 24.0f) * o))};
    return ModalShadow{panel, gui::CornerRadius::same(float(radius)), shadow};
}

void paint_modal_shadow(const gui::Painter& painter, const ModalShadow& s) { painter.shadow(s.rect, s.radius, s.shadow); }

void paint_modal_backdrop(gui::Ui& region, bool dark, float opacity, ScrimFill fill) {
    if (fill) fill(region.painter(), screen_rect(region.ctx()), 0, dark, opacity);
}

void paint_modal_outline(const gui::Painter& painter, gui::Rect panel, std::uint8_t radius, const Theme& t, float opacity) {
    const float o = clamp_opacity(opacity);
    if (o <= 0.01f) return;
    const Color32 base = t.dark ? mix_color(t.border, Color32::white(), 0.07f) : Color32::from_unmultiplied(15, 23, 42, 24);
    const Color32 line = with_alpha(base, round_byte(float(base.a) * o));
    painter.rect_stroke(panel, gui::CornerRadius::same(float(radius)), {1.0f, line}, gui::StrokeKind::Inside);
    if (!t.dark) return;
    // The highlight stays clear of the rounded corners and is dropped when 8 points or less would
    // remain: radius 12 needs a panel wider than 32.
    const float w = std::max(float(radius), 10.0f);
    if (panel.width() > 2.0f * w + 8.0f)
        painter.line_segment({panel.min.x + w, panel.min.y + 1.0f}, {panel.max.x - w, panel.min.y + 1.0f},
                             {1.0f, Color32::white_alpha(round_byte(16.0f * o))});
}

gui::Rect show_notice_frame(gui::Ui& ui, const Theme& t, float width, const std::function<void(gui::Ui&, float)>& contents) {
    constexpr float kLeft = 20.0f, kRight = 16.0f, kTop = 15.0f, kBottom = 13.0f;
    const gui::Vec2 at = ui.cursor();
    // The frame's size is known only after the contents have run, so they paint into slot 1 and
    // the fill goes into slot 0 afterwards, beneath them.
    gui::PaintSlots slots(ui.painter(), 2);
    slots.select(1);
    gui::Rect used;
    {
        gui::Ui inner = ui.child({{at.x + kLeft, at.y + kTop}, {ui.max_rect().max.x - kRight, ui.max_rect().max.y}}, "notice-frame");
        if (contents) contents(inner, width);
        used = inner.used_rect();
    }
    const gui::Rect frame{at, {used.max.x + kRight, used.max.y + kBottom}};
    slots.select(0);
    const float r = rounding_on(ui) ? kModalRadius : 0.0f;
    const Color32 fill = t.dark ? mix_color(t.surface_raised, t.surface, 0.24f) : t.surface_raised;
    ui.painter().rect_filled(frame, {r, r, 0.0f, 0.0f}, fill);
    ui.allocate_space(frame.size());
    return frame;
}

// Dismisses on a finished click, or on a release over the scrim whose press also began there; the
// stored flag keeps a press that started in the panel from counting when it is released outside.
bool scrim_dismissed(gui::Context& ctx, gui::Id scrim_id, const gui::Response& scrim, gui::Rect panel) {
    const gui::Id armed_id = scrim_id.with("scrim-armed");
    gui::InteractionHub& hub = ctx.interaction();
    const gui::PointerState& ptr = hub.pointer();
    const bool pressed = ptr.button_pressed(gui::PointerButton::Primary);
    const bool released = ptr.button_released(gui::PointerButton::Primary);
    const std::optional<gui::Vec2> pos = ptr.latest;

    const bool on_scrim = pos && screen_rect(ctx).contains(*pos) && !panel.contains(*pos);
    bool top_ok = true;
    if (pos) {
        const gui::LayerId top = hub.hovered_layer();
        const std::optional<gui::Layer> kind = gui::kit_layer_of(ctx, top);
        // A press on some other layer, such as one floating above the modal, must not arm;
        // Background and Middle layers are accepted beside the scrim's own.
        top_ok = top.value == 0 || top == scrim.layer ||
                 (kind && (*kind == gui::Layer::Background || *kind == gui::Layer::Middle));
    }
    gui::Memory& memory = ctx.memory();
    // Stored before the release is examined, so a press and release within one frame still work.
    // Each press overwrites the flag, so an older one cannot linger.
    if (pressed) memory.insert_temp(armed_id, on_scrim && top_ok);

    const bool clicked = scrim.fake_primary_click || (scrim.clicked_primary() && ptr.button_clicked(gui::PointerButton::Primary));
    if (clicked && !(pos && panel.contains(*pos))) {
        memory.insert_temp(armed_id, false);
        return true;
    }
    if (!released) return false;
    const bool armed = memory.get_temp<bool>(armed_id).value_or(false);
    memory.insert_temp(armed_id, false);
    return on_scrim && armed;
}

CardColors card_colors(const Theme& t, bool elevated, bool bordered, bool selected, float hover) {
    const Color32 base = elevated ? t.surface_raised : t.surface;
    if (selected) return {mix_color(base, t.accent_tint, t.dark ? 0.65f : 0.52f), mix_color(t.border, t.accent, 0.78f)};
    if (hover > 0.0f) {
        const float hv = std::isfinite(hover) ? hover : 1.0f;
        Color32 stroke = mix_color(t.border, t.accent, 0.45f * hv);
        if (!bordered) {
            // A borderless card has no line at rest, so its stroke fades in with hover by scaling
            // the premultiplied channels, alpha included: 200 at hover 0.5 becomes 100.
            const auto ch = [hv](std::uint8_t c) { return std::uint8_t(std::clamp(float(c) * hv + 0.5f, 0.0f, 255.0f)); };
            stroke = {ch(stroke.r), ch(stroke.g), ch(stroke.b), ch(stroke.a)};
        }
        return {mix_color(base, t.surface_raised, 0.65f * hv), stroke};
    }
    return {base, bordered ? mix_color(base, t.border, t.dark ? 0.42f : 0.34f) : Color32::transparent()};
}

void paint_card_decor(const gui::Painter& p, gui::Rect rect, gui::CornerRadius radius, const Theme& t, bool highlight,
                      bool focus_ring, std::optional<Color32> overlay) {
    if (!rect.is_sane() || !rect.intersects(p.clip_rect())) return;
    if (highlight || t.dark) paint_hairline_frame(p, rect, radius, Color32::white_alpha(t.dark ? 14 : 110));
    if (focus_ring) {
        // The radii grow with the ring so that its curve follows the card's; the stroke covers 1.5
        // to 4 points outside the rectangle.
        const auto grow = [](float r) { return std::min(r + 2.0f, 255.0f); };
        const gui::CornerRadius ring{grow(radius.nw), grow(radius.ne), grow(radius.sw), grow(radius.se)};
        p.rect_stroke(rect.expand(1.5f), ring, {2.5f, with_alpha(t.accent, t.dark ? 36 : 26)}, gui::StrokeKind::Outside);
    }
    if (overlay) p.rect_filled(rect, radius, overlay->gamma_multiply(t.dark ? 0.42f : 0.34f));
}

// Draws a single line one point below the top edge, between the corners, at 55 % of the colour's
// alpha: 110 gives 61. The negated comparisons also turn away NaN sizes.
void paint_hairline_frame(const gui::Painter& p, gui::Rect rect, gui::CornerRadius radius, Color32 colour) {
    if (colour.a == 0 || !(rect.width() > 4.0f) || !(rect.height() > 3.0f)) return;
    const float right = rect.max.x - std::max(radius.ne, 2.0f);
    const float left = rect.min.x + std::max(radius.nw, 2.0f);
    if (!(right - left > 2.0f)) return;
    const Color32 rgb = colour.a < 255 ? colour.to_unmultiplied() : colour;
    std::uint8_t alpha = round_byte(float(colour.a) * 0.55f);
    if (alpha == 0) alpha = 1;
    p.line_segment({left, rect.min.y + 1.0f}, {right, rect.min.y + 1.0f},
                   {1.0f, Color32::from_unmultiplied(rgb.r, rgb.g, rgb.b, alpha)});
}

gui::Rect show_card_frame(gui::Ui& ui, gui::Id panel_id, const std::function<void(gui::Ui&)>& contents) {
    const Theme t = current_theme(ui);
    gui::PanelOptions options;
    options.id = panel_id;
    options.side = gui::PanelSide::Bottom;
    options.size = kStatusStripHeight;
    options.inner_margin = {14.0f, 12.0f, 0.0f, 0.0f};
    options.fill = t.surface;
    const gui::Rect strip = gui::show_panel(ui, options, [&](gui::Ui& inner) {
        if (contents) contents(inner);
    });
    // Drawn after the panel so that the panel's fill does not cover it.
    ui.painter().line_segment({strip.min.x, strip.min.y}, {strip.max.x, strip.min.y}, {1.0f, t.border});
    return strip;
}

}  // namespace dravo
