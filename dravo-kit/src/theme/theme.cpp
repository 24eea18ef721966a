/*
 * Holds the built-in dark and light themes and works out which theme applies to a ui or context. A
 * theme is stored as a ThemeSnapshot together with the style it was captured against. On lookup a
 * snapshot scoped to the ui comes first, then the one installed in context memory, then a theme
 * derived from the style alone; a snapshot with a style goes through reconcile_theme, which
 * applies the style changes made since the capture.
 */
#include "dravo/theme/theme.hpp"

#include <cmath>

#include "dravo/theme/color_mix.hpp"

namespace dravo {
namespace {

constexpr gui::Color32 rgb(std::uint32_t hex) {
    return gui::Color32::from_rgb(std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex));
}

// How far `surface` leans toward `accent` in `accent_tint`.
float tint_factor(bool dark) { return dark ? 0.14f : 0.08f; }

// Every channel, alpha included, times f: c·f + 0.5, limited, truncated.
gui::Color32 scale_all(gui::Color32 c, float f) {
    auto ch = [f](std::uint8_t v) {
        const float s = float(v) * f + 0.5f;
        return static_cast<std::uint8_t>(s < 0.0f ? 0.0f : (s > 255.0f ? 255.0f : s));
    };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// NaN is never "at most 0", so a style without a usable animation time keeps motion on.
bool motion_off(float animation_time) { return animation_time <= 0.0f; }

bool same_float(float a, float b) { return a == b; }  // NaN differs from everything

}  // namespace

// Slot numbers are positions in this list, so reordering it changes what a stored slot number
// means. A slot of kThemeSlotCount or more gives null.
const gui::Color32* theme_slot(const Theme& t, std::size_t slot) {
    const gui::Color32* slots[kThemeSlotCount] = {
        &t.background, &t.surface, &t.surface_raised, &t.text,   &t.text_muted,
        &t.border,     &t.accent,  &t.accent_strong,  &t.on_accent, &t.accent_tint,
        &t.control,    &t.error,   &t.success,        &t.warning};
    return slot < kThemeSlotCount ? slots[slot] : nullptr;
}

// The const overload holds the one slot list; casting const away is legitimate because t came in
// non-const.
gui::Color32* theme_slot(Theme& t, std::size_t slot) {
    return const_cast<gui::Color32*>(theme_slot(static_cast<const Theme&>(t), slot));
}

gui::Id theme_memory_id() {
    static const gui::Id id = gui::Id::from(kThemeMemoryKey);
    return id;
}

Theme dark_theme() {
    Theme t;
    t.background = rgb(0x0E0F14);
    t.surface = rgb(0x15171E);
    t.surface_raised = rgb(0x1D202A);
    t.text = rgb(0xF4F5FA);
    t.text_muted = rgb(0x9CA2B2);
    t.border = rgb(0x2D313F);
    t.accent = rgb(0x4F5DF0);
    t.accent_strong = rgb(0x94A3FF);
    t.on_accent = rgb(0xFFFFFF);
    // Red as an example: 79 * 0.14 + 21 * 0.86 = 29.12, rounded to 29, which is 0x1D. The constant
    // has to be worked out again when surface or accent changes.
    t.accent_tint = rgb(0x1D213B);  // mix_rgb(surface, accent, 0.14)
    t.control = rgb(0x262A36);
    t.error = rgb(0xFA786C);
    t.success = rgb(0x34D399);
    t.warning = rgb(0xFBBF24);
    t.reduced_motion = false;
    t.dark = true;
    t.comfortable = true;
    return t;
}

Theme light_theme() {
    Theme t;
    t.background = rgb(0xF8F9FC);
    t.surface = rgb(0xF0F2F7);
    t.surface_raised = rgb(0xFFFFFF);
    t.text = rgb(0x17191F);
    t.text_muted = rgb(0x5C616E);
    t.border = rgb(0xDFE3EC);
    t.accent = rgb(0x4353FF);
    t.accent_strong = rgb(0x3442D4);
    t.on_accent = rgb(0xFFFFFF);
    t.accent_tint = rgb(0xE2E5F8);  // mix_rgb(surface, accent, 0.08)
    t.control = rgb(0xE8EBF3);
    t.error = rgb(0xB91C1C);
    t.success = rgb(0x0A7248);
    t.warning = rgb(0xA44800);
    t.reduced_motion = false;
    t.dark = false;
    t.comfortable = true;
    return t;
}

// Starts from a preset because no style field is read for success, which therefore stays the
// preset's. surface must be set before accent_tint, which is laid over it.
Theme theme_from_style(const gui::Style& style) {
    const gui::Visuals& v = style.visuals;
    Theme t = v.dark_mode ? dark_theme() : light_theme();
    t.background = v.panel_fill;
    t.surface = blend_over(v.panel_fill, v.faint_bg_color);
    t.surface_raised = v.window_fill;
    t.text = v.text_color();
    t.text_muted = v.weak_text();
    t.border = v.widgets.noninteractive.bg_stroke.color;
    t.accent = v.selection.bg_fill;
    t.accent_strong = v.hyperlink_color;
    t.on_accent = v.selection.stroke.color;
    // The scaled-and-composited tint, kept as it is: it can differ from mix_rgb by one unit.
    t.accent_tint = blend_over(t.surface, scale_all(t.accent, tint_factor(t.dark)));
    t.control = v.widgets.hovered.weak_bg_fill;
    t.error = v.error_fg_color;
    t.warning = v.warn_fg_color;
    t.reduced_motion = motion_off(style.animation_time);
    // Matches the heights write_spacing sets: 28 for comfortable, 24 otherwise.
    t.comfortable = style.spacing.interact_size.y >= 28.0f;
    return t;
}

// Takes over only what differs between the captured and the current style, so theme colours that
// never matched the style survive an unrelated change. A switch between dark and light rebuilds
// the theme from the current style instead. Without such a switch, success, dark and comfortable
// are kept from theme.
Theme reconcile_theme(const Theme& theme, const gui::Style& captured, const gui::Style& current) {
    // The same object cannot differ from itself. A snapshot owns its style, so the address is not
    // reused while the snapshot exists.
    if (&captured == &current) return theme;
    const gui::Visuals& b = captured.visuals;
    const gui::Visuals& c = current.visuals;
    if (b.dark_mode != c.dark_mode) return theme_from_style(current);

    Theme t = theme;
    bool surface_changed = false;
    const bool panel_changed = b.panel_fill != c.panel_fill;
    const bool faint_changed = b.faint_bg_color != c.faint_bg_color;
    if (panel_changed) t.background = c.panel_fill;
    if (faint_changed) {
        t.surface = blend_over(c.panel_fill, c.faint_bg_color);
        surface_changed = true;
    } else if (panel_changed && c.faint_bg_color.a < 255) {
        // An opaque faint colour hides the panel, so a panel change alters surface only when the
        // faint colour lets it through.
        t.surface = blend_over(c.panel_fill, c.faint_bg_color);
    }

    if (b.window_fill != c.window_fill) t.surface_raised = c.window_fill;
    if (b.text_color() != c.text_color()) t.text = c.text_color();
    if (b.weak_text() != c.weak_text()) t.text_muted = c.weak_text();
    const gui::Color32 border = c.widgets.noninteractive.bg_stroke.color;
    if (b.widgets.noninteractive.bg_stroke.color != border) t.border = border;

    // The tint depends on both surface and accent, so a change in either recomputes it, and this
    // must come after surface is settled. The last condition covers the branch above that leaves
    // surface_changed false.
    if (surface_changed || b.selection.bg_fill != c.selection.bg_fill ||
        (panel_changed && c.faint_bg_color.a < 255)) {
        t.accent = c.selection.bg_fill;
        t.accent_tint = mix_rgb(t.surface, t.accent, tint_factor(t.dark));
    }

    if (b.hyperlink_color != c.hyperlink_color) t.accent_strong = c.hyperlink_color;
    if (b.selection.stroke.color != c.selection.stroke.color) t.on_accent = c.selection.stroke.color;
    const gui::Color32 control = c.widgets.hovered.weak_bg_fill;
    if (b.widgets.hovered.weak_bg_fill != control) t.control = control;
    if (b.error_fg_color != c.error_fg_color) t.error = c.error_fg_color;
    if (b.warn_fg_color != c.warn_fg_color) t.warning = c.warn_fg_color;

    if (!same_float(captured.animation_time, current.animation_time)) {
        t.reduced_motion = motion_off(current.animation_time);
    }
    return t;
}

namespace {

Theme installed_or_implied(const gui::Context& ctx, const gui::Style& style) {
    const ThemeSnapshot* installed = ctx.memory().find<ThemeSnapshot>(theme_memory_id());
    if (installed && installed->style) return reconcile_theme(installed->theme, *installed->style, style);
    return theme_from_style(style);
}

}  // namespace

Theme current_theme(const gui::Ui& ui) {
    const gui::Style& style = *ui.style();
    if (auto scoped = ui.find_tag<ThemeSnapshot>(kScopedThemeTag)) {
        // A snapshot without a style was captured against nothing to reconcile with.
        return scoped->style ? reconcile_theme(scoped->theme, *scoped->style, style) : scoped->theme;
    }
    return installed_or_implied(ui.ctx(), style);
}

Theme context_theme(const gui::Context& ctx) { return installed_or_implied(ctx, *ctx.style()); }

// Captures the ui's style as the baseline, so call it after that style is set; later changes to
// the style are then reconciled on top of theme.
void attach_scoped_theme(gui::Ui& ui, const Theme& theme) {
    ui.set_tag<ThemeSnapshot>(kScopedThemeTag, std::make_shared<const ThemeSnapshot>(ThemeSnapshot{theme, ui.style()}));
}

}  // namespace dravo
