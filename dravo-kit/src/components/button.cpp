/*
 * Lays out and paints the kit's text buttons, icon buttons and badges. A text button is planned
 * first: layout_button decides which parts fit the width and shorten_label cuts the text, then
 * show_button paints from that plan with the same gaps and paddings, so a change to one must be
 * matched in the other. The show functions allocate space, interact and describe before they test
 * the clip, so a control scrolled out of view still takes its space and is still reported. Buttons
 * take their surface and text colour from paint_control_surface.
 */
#include "dravo/components/button.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "dravo/fonts/fonts.hpp"
#include "dravo/icons/icons.hpp"
#include "dravo/theme/color_mix.hpp"
#include "gui/accessibility.hpp"
#include "gui/font_set.hpp"
#include "gui/text.hpp"

namespace dravo {

namespace {

using gui::Color32;

constexpr float kShortcutFont = 11.0f;
constexpr float kShortcutGap = 12.0f;
constexpr float kDotSpace = 13.0f;
constexpr float kIconGap = 6.5f;
constexpr float kCompactPad = 5.0f;
constexpr float kMinLabelRoom = 28.0f;
constexpr float kMinRoomBesideIcon = 14.0f;
constexpr float kBadgeFont = 11.0f;

bool has_icon(std::uint8_t id) { return id != kNoIcon; }

gui::FontId label_font(const ButtonSpec& spec, const ButtonMetrics& m) {
    return spec.font ? *spec.font : gui::FontId{m.font, std::string(kButtonFamily)};
}

// UTF-8 continuation bytes have the form 10xxxxxx. The two bytes of "é", C3 and A9, therefore
// count as one start, and a cut made at a start cannot split a character.
bool starts_code_point(char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }

gui::Rect icon_box(gui::Vec2 centre, float side) {
    const float d = side * 0.5f;
    return {{centre.x - d, centre.y - d}, {centre.x + d, centre.y + d}};
}

void describe_button(gui::Ui& ui, const gui::Response& r, std::string_view label, bool toggle, bool selected) {
    gui::describe(ui, r, [&] {
        gui::WidgetInfo info = make_info(gui::Role::Button, std::string(label));
        // Plain buttons leave the selected state unset, so they are not reported as an unselected
        // toggle.
        if (toggle) info.selected = selected;
        return info;
    });
}

}  // namespace

ButtonMetrics button_metrics(ControlSize size, bool comfortable) {
    switch (size) {
        case ControlSize::Small: return {9, 14, 24, 5, 12};
        case ControlSize::Medium: return {12, 16, 28, 6, 13};
        case ControlSize::Large:
        case ControlSize::ExtraLarge: return {15, 17, 34, 8, 13.5f};
        // The default size alone follows the theme's comfortable flag; the named sizes ignore it.
        // Comfortable default equals Medium.
        case ControlSize::Default: break;
    }
    return comfortable ? ButtonMetrics{12, 16, 28, 6, 13} : ButtonMetrics{9, 14.5f, 24, 6, 12};
}

namespace {

// The left edge of every code point of a one-row layout, or nothing when the layout is not one
// row holding exactly the label's code points.
std::optional<std::vector<float>> code_point_edges(const gui::Galley& galley, std::size_t count) {
    if (galley.rows.size() != 1) return std::nullopt;
    std::vector<float> edges;
    edges.reserve(count + 1);
    for (const gui::GlyphRun& run : galley.rows.front().runs) edges.insert(edges.end(), run.x.begin(), run.x.end());
    // If the layout yields more or fewer positions than code points, index k no longer marks where
    // code point k starts, so the caller has to measure text instead.
    if (edges.size() != count) return std::nullopt;
    return edges;
}

}  // namespace

// Returns the longest prefix found to fit together with the ellipsis. The whole label is never a
// candidate, so call this only for a label that overflows. When nothing fits, or the label is
// empty, the result is the ellipsis alone, even if that is wider than the room.
std::string shorten_label(gui::FontSet& fonts, std::string_view label, const gui::FontId& font, float room) {
    std::vector<std::size_t> starts;  // byte offsets of the code points
    starts.reserve(label.size());
    for (std::size_t i = 0; i < label.size(); ++i)
        if (starts_code_point(label[i])) starts.push_back(i);
    std::string probe;
    probe.reserve(label.size() + gui::kEllipsis.size());
    const auto fits_measured = [&](std::size_t bytes) {
        probe.assign(label.substr(0, bytes));
        probe += gui::kEllipsis;
        return fonts.text_width(probe, font) <= room;
    };
    // Widths are unhinted advances, so a prefix ends where its next code point starts: one layout
    // prices every shorter prefix. Only a head of the label long enough to overflow the room is
    // laid out (growing it fourfold until it does), and the bisection runs over its edges.
    const std::size_t n = starts.size();
    // The head grows from 32 to 128 to 512 code points and so on, capped at the label, so a very
    // long label in a narrow button costs a layout of its beginning only.
    std::size_t head = std::min<std::size_t>(n, 32);
    std::optional<std::vector<float>> edges;
    for (;;) {
        const std::string_view text = label.substr(0, head < n ? starts[head] : label.size());
        edges = code_point_edges(*fonts.layout(text, font), head);
        if (!edges || head == n || fonts.text_width(text, font) > room) break;
        head = std::min(n, head * 4);
    }
    const float ellipsis = fonts.text_width(gui::kEllipsis, font);
    const auto fits = [&](std::size_t k) {  // the first k code points, 1 <= k < n
        // The left edge of code point k is the width of the k before it. With room 60 and an
        // ellipsis of 8, an edge at 50 fits (58) and one at 55 does not (63).
        if (edges && k < edges->size()) return (*edges)[k] + ellipsis <= room;
        if (edges && k >= head) return false;  // the head alone overflows the room
        return fits_measured(starts[k]);
    };
    std::size_t lo = 0, hi = n == 0 ? 0 : n - 1;  // prefixes shorter than the label
    while (lo < hi) {
        // Rounding the midpoint up is what ends the loop: with lo = 3 and hi = 4 it tests 4,
        // whereas rounding down would test 3 and could leave lo unchanged forever.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (fits(mid)) lo = mid; else hi = mid - 1;
    }
    // The edges are the layout's; the measured text decides at the end.
    while (lo > 0 && !fits_measured(starts[lo])) --lo;
    std::string out(label.substr(0, lo == 0 ? 0 : starts[lo]));
    out += gui::kEllipsis;
    return out;
}

// Decides what a button shows at its final width. Parts are given up in a fixed order: the
// shortcut first, then the dot, trailing icon and normal padding together, then the label if a
// leading icon leaves it too little room. A label that still overflows is shortened, and what
// remains is centred where appropriate.
ButtonLayout layout_button(gui::Ui& ui, const ButtonSpec& spec, const Theme& theme) {
    gui::FontSet& fonts = ui.ctx().fonts();
    const ButtonMetrics m = button_metrics(spec.size, theme.comfortable);
    const gui::FontId font = label_font(spec, m);
    const bool labelled = !spec.label.empty();
    const float label_w = labelled ? fonts.text_width(spec.label, font) : 0.0f;
    const bool lead = has_icon(spec.leading_icon);
    // The gap belongs to the icon's share only when there is a label to separate it from; an
    // icon-only button would otherwise sit off centre.
    const float s1 = lead ? m.icon + (labelled ? kIconGap : 0.0f) : 0.0f;
    const float s2 = has_icon(spec.trailing_icon) ? m.icon + (labelled ? kIconGap : 0.0f) : 0.0f;
    const float dot = spec.dot != Tone::None ? kDotSpace : 0.0f;
    const float shortcut =
        spec.shortcut ? fonts.text_width(gui::format_shortcut(*spec.shortcut), {kShortcutFont, std::string(kButtonFamily)}) + kShortcutGap
                      : 0.0f;

    ButtonLayout out;
    const float side_pad = std::max(m.pad - 2.0f, 6.0f);
    if (!labelled) {
        out.pad_left = out.pad_right = m.pad;
    } else {
        out.pad_left = lead ? side_pad : m.pad;
        out.pad_right = s2 > 0.0f ? side_pad : m.pad;
    }
    const float content = out.pad_left + s1 + label_w + dot + shortcut + s2 + out.pad_right;
    // A filling button takes the available width and ignores both its content and min_width.
    float width = spec.fill_width ? ui.available_rect().width() : std::max(finite_or(spec.min_width, 0.0f), content);
    width = std::min(width, finite_or(spec.max_width, width));
    // The height is applied last as a lower limit, so it wins over a smaller max_width and the
    // button is never narrower than it is high.
    width = std::max(finite_or(width, m.height), m.height);
    out.width = width;
    out.shortcut = shortcut > 0.0f;
    out.trailing_icon = s2 > 0.0f;
    out.dot = dot > 0.0f;

    float room = width - out.pad_left - out.pad_right - dot - s1 - s2 - shortcut;
    // With a label of 70, room of 45 and a shortcut share of 30, dropping the shortcut gives 75
    // and the label stays whole.
    if (label_w > room && out.shortcut) {
        out.shortcut = false;
        room += shortcut;
    }
    // A short label needs only its own width: one of 20 points is content with 20, while a long
    // one turns the button compact below 28.
    if (labelled && room < std::min(label_w, kMinLabelRoom)) {
        out.compact = true;
        out.pad_left = out.pad_right = kCompactPad;
        out.trailing_icon = out.dot = false;
        room = width - 2.0f * kCompactPad - s1;
        // At width 28 with an icon share of 22.5, the room is 28 − 10 − 22.5 = −4.5, so only the
        // icon remains. Without a leading icon the label is kept and shortened, since there would
        // be nothing else to show.
        if (lead && room < kMinRoomBesideIcon) out.label_shown = false;
    }
    out.label = spec.label;
    float shown_w = label_w;
    // An overflow of up to half a point is tolerated, so a tiny measuring difference does not cost
    // the label its last characters.
    if (out.label_shown && labelled && label_w > room + 0.5f) {
        out.label = shorten_label(fonts, spec.label, font, room);
        out.shortened = true;
        shown_w = fonts.text_width(out.label, font);
    }
    if (!out.label_shown) {
        out.label.clear();
        shown_w = 0.0f;
    }
    // In a filling button with a shortcut or trailing icon, the label stays at the left padding
    // and those parts at the right edge. Otherwise the whole group is centred as one.
    const bool pinned = spec.fill_width && (out.shortcut || out.trailing_icon);
    if (!pinned) {
        // This sum must match the advances in show_button. With the label hidden, the icon counts
        // without its gap because none is painted.
        const float used = out.pad_left + out.pad_right + (out.dot ? dot : 0.0f) +
                           (out.label_shown ? s1 : m.icon) + shown_w + (out.trailing_icon ? s2 : 0.0f) +
                           (out.shortcut ? shortcut : 0.0f);
        out.lead = std::max((width - used) * 0.5f, 0.0f);
    }
    return out;
}

gui::Response show_button(gui::Ui& ui, const ButtonSpec& spec) {
    const Theme theme = current_theme(ui);
    const ButtonMetrics m = button_metrics(spec.size, theme.comfortable);
    const ButtonLayout lay = layout_button(ui, spec, theme);
    const gui::Id id = spec.id ? *spec.id : ui.next_auto_id();
    const gui::Rect rect = ui.allocate_space({lay.width, m.height});
    const gui::Response r = gui::interact(ui, rect, id, spec.sense);
    // Accessibility receives the full label even when the painted one is shortened or hidden.
    describe_button(ui, r, spec.label, spec.toggle, spec.selected);
    consume_activation_keys(ui.ctx(), r);
    if (lay.shortened) ui.ctx().interaction().show_hover_text(r, spec.label);
    // Only painting is skipped out of view; the keys and the hover text have been handled above.
    if (!rect.intersects(ui.clip_rect())) return r;

    const ButtonStyle style{spec.accent, spec.fill, spec.selected, spec.quiet_text, spec.variant};
    const SurfacePaint surface = paint_control_surface(ui, theme, r, rect, std::uint8_t(m.radius), style);
    const gui::Painter& p = surface.painter;
    // The surface's offset is added to the common centre line, so the dot, icons, label and
    // shortcut shift together.
    const float cy = rect.center().y + surface.content_offset;
    const Color32 icon_color = spec.icon_color.value_or(surface.text);
    float x = rect.min.x + lay.pad_left + lay.lead;
    if (lay.dot) {
        // On a solid variant the dot takes the surface's text colour in place of its tone.
        const Color32 dot = is_solid(spec.variant) ? surface.text : tone_color(theme, spec.dot);
        p.circle({x + 3.5f, cy}, 3.2f, dot, {});
        x += kDotSpace;
    }
    if (has_icon(spec.leading_icon)) {
        paint_icon(spec.leading_icon, p, icon_box({x + m.icon * 0.5f, cy}, m.icon), icon_color);
        x += m.icon + (lay.label_shown && !spec.label.empty() ? kIconGap : 0.0f);
    }
    const gui::FontId font = label_font(spec, m);
    if (!lay.label.empty()) {
        auto galley = ui.ctx().fonts().layout(lay.label, font);
        p.galley({x, cy - galley->size.y * 0.5f}, *galley, surface.text);
    }
    // Subtracting the same lead as on the left keeps the trailing parts beside a centred label; in
    // a pinned layout the lead was never set here and they stay at the edge.
    float right = rect.max.x - lay.pad_right - lay.lead;
    if (lay.trailing_icon) {
        paint_icon(spec.trailing_icon, p, icon_box({right - m.icon * 0.5f, cy}, m.icon), icon_color);
        right -= m.icon + kIconGap;
    }
    if (lay.shortcut) {
        const gui::FontId small{kShortcutFont, std::string(kButtonFamily)};
        auto galley = ui.ctx().fonts().layout(gui::format_shortcut(*spec.shortcut), small);
        p.galley({right - galley->size.x, cy - galley->size.y * 0.5f}, *galley, surface.text.gamma_multiply(0.78f));
    }
    return r;
}

IconButtonMetrics icon_button_metrics(ControlSize size, bool comfortable, bool enlarged) {
    IconButtonMetrics m;
    switch (size) {
        case ControlSize::Small: m = {{24, 24}, 14, 5}; break;
        case ControlSize::Large: m = {{30, 26}, 15.5f, 5}; break;
        case ControlSize::ExtraLarge: m = {{34, 34}, 17.5f, 8}; break;
        case ControlSize::Medium: m = {{28, 28}, 16, 6}; break;
        case ControlSize::Default:
            m = comfortable ? IconButtonMetrics{{28, 28}, 16, 6} : IconButtonMetrics{{24, 24}, 14.5f, 6};
            break;
    }
    // The enlarged icon leaves at least 3 points of the button's height free: an icon of 16 in a
    // height of 28 grows to 18.88, below the limit of 25.
    if (enlarged) m.icon = std::min(1.18f * m.icon, m.size.y - 3.0f);
    return m;
}

gui::Response show_icon_button(gui::Ui& ui, const IconButtonSpec& spec) {
    const Theme theme = current_theme(ui);
    IconButtonMetrics m = icon_button_metrics(spec.size, theme.comfortable, spec.enlarged);
    // The minimum width can only widen the button; its height is unchanged and the icon stays
    // centred.
    m.size.x = std::max(m.size.x, finite_or(spec.min_width, 0.0f));
    const gui::Id id = spec.id ? *spec.id : ui.next_auto_id();
    const gui::Rect rect = ui.allocate_space(m.size);
    const gui::Response r = gui::interact(ui, rect, id, gui::Sense::click_only());
    describe_button(ui, r, spec.label, spec.toggle, spec.selected);
    if (rect.intersects(ui.clip_rect())) {
        const ButtonStyle style{spec.accent, std::nullopt, spec.selected, false, spec.variant};
        const SurfacePaint surface = paint_control_surface(ui, theme, r, rect, std::uint8_t(m.radius), style);
        const gui::Vec2 c = rect.center() + gui::Vec2{0.0f, surface.content_offset};
        const gui::Rect box = icon_box(c, m.icon);
        const Color32 color = spec.icon_color.value_or(surface.text);
        // A custom painter replaces the icon but receives the same box and colour, including any
        // icon_color override.
        if (spec.paint)
            spec.paint(surface.painter, box, color);
        else
            paint_icon(spec.icon, surface.painter, box, color);
        if (spec.dot != Tone::None) {
            // The dot sits at the icon's upper right corner, held 4 points from the right and top
            // edges so that its outer circle of radius 4 stays inside the button.
            const gui::Vec2 at{std::min(rect.max.x - 4.0f, box.max.x + 0.5f), std::max(rect.min.y + 4.0f, box.min.y + 0.5f)};
            // The wider circle in the surface colour leaves a 1.25-point ring that separates the
            // dot from the icon beneath; it has to be painted first.
            surface.painter.circle(at, 4.0f, theme.surface, {});
            surface.painter.circle(at, 2.75f, tone_color(theme, spec.dot), {});
        }
    }
    consume_activation_keys(ui.ctx(), r);
    if (spec.tooltip) ui.ctx().interaction().show_hover_text(r, *spec.tooltip);
    return r;
}

gui::Response show_close_button(gui::Ui& ui, std::string_view label, bool& dismiss) {
    IconButtonSpec spec;
    spec.icon = std::uint8_t(IconId::Close);
    spec.label = std::string(label);
    spec.tooltip = std::string(label);
    spec.variant = ButtonVariant::Quiet;
    spec.size = ControlSize::Medium;
    const gui::Response r = show_icon_button(ui, spec);
    // The flag is only ever set, never cleared, so one variable can gather several ways to dismiss
    // and the caller resets it.
    if (activated(r)) dismiss = true;
    return r;
}

// Adds about 7 points at each side and 3 above and below, in whole points, with a minimum height
// of 20: a text of 30.4 by 13 gives 44 by 20.
gui::Vec2 badge_size(gui::Vec2 text) {
    return {std::round(text.x + 14.0f), std::max(std::round(text.y + 6.0f), 20.0f)};
}

gui::Response show_badge(gui::Ui& ui, std::string_view text, Tone tone) {
    const Theme theme = current_theme(ui);
    const Color32 c = tone == Tone::Accent ? theme.accent_strong : tone_color(theme, tone);
    const gui::FontId font{kBadgeFont, std::string(kButtonFamily)};
    auto galley = ui.ctx().fonts().layout(text, font);
    const gui::Rect rect = ui.allocate_space(badge_size(galley->size));
    const gui::Response r = gui::interact(ui, rect, ui.next_auto_id(), gui::Sense::hover());
    gui::describe(ui, r, [&] { return make_info(gui::Role::Label, std::string(text)); });
    if (!rect.intersects(ui.clip_rect())) return r;
    // The new alphas need unmultiplied channels; feeding in the stored premultiplied ones would
    // darken a translucent tone twice. The same colour then serves as a faint fill at 20 of 255
    // and a stronger outline at 44.
    const Color32 rgb = c.to_unmultiplied();
    const float radius = rounding_on(ui) ? 6.0f : 0.0f;
    const gui::Painter& p = ui.painter();
    p.rect(rect, gui::CornerRadius::same(radius), Color32::from_unmultiplied(rgb.r, rgb.g, rgb.b, 20),
           {1.0f, Color32::from_unmultiplied(rgb.r, rgb.g, rgb.b, 44)}, gui::StrokeKind::Inside);
    // Moves the text by half the difference between its line height and the font size, at most 1.5
    // points: a height of 13 gives 1 down, and 15 gives 2, limited to 1.5.
    const float nudge = std::clamp((galley->size.y - kBadgeFont) * 0.5f, -1.5f, 1.5f);
    const gui::Vec2 at{rect.center().x - galley->size.x * 0.5f, rect.center().y - galley->size.y * 0.5f + nudge};
    p.galley(at, *galley, c);
    return r;
}

}  // namespace dravo
