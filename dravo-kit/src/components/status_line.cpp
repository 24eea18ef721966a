/*
 * Draws a one-row status line: a message on the left behind a dot or an icon badge, and a caption
 * on the right. show_status_line claims the row, measures both texts and hands the widths to
 * status_line_layout, which does only arithmetic and decides what fits; the painting then follows
 * that result. The caption is served first, up to half the row, and the message gets the rest.
 * Nothing is kept between calls here.
 */
#include "dravo/components/status_line.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dravo/components/control_style.hpp"
#include "dravo/icons/icons.hpp"
#include "dravo/text/text_rows.hpp"
#include "dravo/theme/color_mix.hpp"
#include "gui/accessibility.hpp"
#include "gui/font_set.hpp"
#include "gui/interaction.hpp"

namespace dravo {

namespace {

constexpr float kPlainMessageInset = 14.0f;
constexpr float kBadgeMessageInset = 26.0f;
constexpr float kBadgeTrailing = 8.0f;
constexpr float kCaptionGap = 8.0f;
constexpr float kBadgeMinWidth = 20.0f;
constexpr float kBadgeBase = 34.0f;
constexpr float kBadgeHalfHeight = 10.5f;
constexpr float kBadgeRadius = 6.0f;
constexpr float kBadgeIconSide = 13.0f;
constexpr float kBadgeIconCentre = 13.0f;
constexpr float kDotInset = 3.5f;
constexpr float kDotRadius = 3.2f;
constexpr float kMinMessageRoom = 4.0f;

// NaN and both infinities become 0, not a large width, so an unbounded row collapses and
// show_status_line paints nothing for it.
float non_negative(float v) { return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f; }

}  // namespace

StatusKindStyle status_kind_style(const Theme& theme, StatusKind kind) {
    switch (kind) {
        case StatusKind::Accent: return {theme.accent_strong, IconId::Info, 0.35f, 0.65f};
        case StatusKind::Success: return {theme.success, IconId::CheckCircle, 0.32f, 0.62f};
        case StatusKind::Warning: return {theme.warning, IconId::Warning, 0.38f, 0.68f};
        case StatusKind::Error: return {theme.error, IconId::AlertCircle, 0.36f, 0.72f};
        case StatusKind::Plain: break;
    }
    // Plain ends up here, as would a value outside the enum. The missing icon is what makes
    // show_status_line draw a dot in place of a badge.
    return {theme.text_muted, std::nullopt, 0.35f, 0.35f};
}

std::string status_caption(const StatusLine& line) {
    // A caption that is set wins even when it is empty, so an empty string hides the parts.
    if (line.caption) return *line.caption;
    std::string joined;
    for (const std::string& part : line.caption_parts) {
        // Skipping empty parts avoids a doubled or leading separator: "a", "", "b" gives a and b
        // with one separator between them.
        if (part.empty()) continue;
        if (!joined.empty()) joined += kCaptionSeparator;
        joined += part;
    }
    return joined;
}

// For a badge row from 0 to 300 with a caption of 80 and a message of 100: the gap is 8, the
// message runs from 26 to 300 - 80 - 8 - 8 = 204, its room is 178, and the badge is 34 + 100 = 134
// wide.
StatusLineLayout status_line_layout(gui::Rect row, StatusKind kind, float caption_width, float message_width) {
    const bool plain = kind == StatusKind::Plain;
    const float w = non_negative(row.width());
    StatusLineLayout l;
    l.caption = non_negative(std::min(w * 0.5f, non_negative(caption_width)));
    l.gap = l.caption > 0.0f ? std::min(w - l.caption, kCaptionGap) : 0.0f;
    l.message_left = row.min.x + (plain ? kPlainMessageInset : kBadgeMessageInset);
    l.message_right = std::min(row.max.x, row.max.x - l.caption - l.gap) - (plain ? 0.0f : kBadgeTrailing);
    l.message_room = non_negative(l.message_right - l.message_left);
    const float m = non_negative(message_width);
    if (!plain) {
        // The base of 34 is the left inset of 26 plus the trailing 8. The second limit keeps a
        // badge in a narrow row from running under the caption.
        l.badge = std::min(kBadgeBase + std::min(m, l.message_room),
                           non_negative(row.max.x - l.caption - l.gap - row.min.x));
        // At 20 or less the badge is dropped, and no dot takes its place because the kind still
        // has an icon.
        l.has_badge = l.badge > kBadgeMinWidth;
    }
    // Half a unit of slack keeps small measuring differences from counting as a cut, which would
    // bring up needless hover text.
    l.message_cut = m > l.message_room + 0.5f;
    return l;
}

std::optional<std::string> status_hover_text(const StatusLine& line, bool message_cut) {
    // Detail is shown whether or not the message fits; without it, only a cut message needs
    // repeating.
    if (line.detail) return fmt::format("{}\n{}", line.message, *line.detail);
    if (message_cut) return line.message;
    return std::nullopt;
}

gui::Response show_status_line(gui::Ui& ui, const StatusLine& line, const Theme& theme) {
    const gui::Rect avail = ui.available_rect();
    const gui::Vec2 size{non_negative(avail.width()), std::min(non_negative(avail.height()), kStatusRowHeight)};
    const gui::Response response = gui::allocate_exact_size(ui, size, gui::Sense::hover());
    // Described before the visibility test below, so even a row scrolled out of view reports its
    // whole message, not the elided one.
    gui::describe(ui, response, [&] {
        gui::WidgetInfo info;
        info.role = gui::Role::Label;
        info.label = line.message;
        return info;
    });
    const gui::Rect row = response.rect;
    // Leaving here skips the text measuring and the hover text as well as the painting.
    if (!ui.clip_rect().intersects(row) || size.x <= 0.0f || size.y <= 0.0f) return response;

    gui::FontSet& fonts = ui.ctx().fonts();
    const gui::FontId caption_font{kStatusCaptionSize, std::string(gui::kMonospace)};
    const gui::FontId message_font{kStatusMessageSize, std::string(gui::kProportional)};
    const std::string caption = status_caption(line);
    const float caption_width = caption.empty() ? 0.0f : fonts.text_width(caption, caption_font);
    const float message_width = fonts.text_width(line.message, message_font);
    const StatusLineLayout l = status_line_layout(row, line.kind, caption_width, message_width);

    if (l.caption > 0.0f) {
        const gui::Rect area{{row.max.x - l.caption, row.min.y}, row.max};
        // The caption area's id depends on the key alone, wherever the strip puts the row.
        gui::Ui caption_ui(ui.ctx(), gui::Id::from("performance").with(line.key), area, ui.painter());
        show_clipped_label(caption_ui, area, caption, caption_font, theme.text_muted);
    }

    const StatusKindStyle kind = status_kind_style(theme, line.kind);
    const gui::Color32 message_colour = mix_color(theme.text, kind.colour, theme.dark ? kind.mix_dark : kind.mix_light);
    const float centre = (row.min.y + row.max.y) * 0.5f;
    const gui::Painter& painter = ui.painter();
    if (!kind.icon) {
        painter.circle({row.min.x + kDotInset, centre}, kDotRadius, theme.text_muted, gui::Stroke{});
    } else if (l.has_badge) {
        const gui::Rect badge{{row.min.x, centre - kBadgeHalfHeight}, {row.min.x + l.badge, centre + kBadgeHalfHeight}};
        const gui::Color32 fill = kind.colour.gamma_multiply(theme.dark ? 0.14f : 0.11f);
        const gui::Color32 outline = kind.colour.gamma_multiply(theme.dark ? 0.36f : 0.32f);
        painter.rect(badge, gui::CornerRadius::same(rounding_on(ui) ? kBadgeRadius : 0.0f), fill, {1.0f, outline}, gui::StrokeKind::Inside);
        const float half = kBadgeIconSide * 0.5f;
        const gui::Vec2 c{row.min.x + kBadgeIconCentre, centre};
        paint_icon(*kind.icon, painter, {{c.x - half, c.y - half}, {c.x + half, c.y + half}}, kind.colour);
    }

    if (l.message_room > kMinMessageRoom) {
        // The same room that sets message_cut limits the layout, so elided text and its hover text
        // go together.
        const auto galley = fonts.layout(line.message, message_font, gui::TextWrap::Elide, l.message_room);
        const gui::Rect area{{l.message_left, row.min.y}, {l.message_right, row.max.y}};
        painter.with_clip_rect(area).galley({l.message_left, centre - galley->size.y * 0.5f}, *galley, message_colour);
    }

    if (const auto hover = status_hover_text(line, l.message_cut))
        ui.ctx().interaction().show_hover_text(response, *hover);
    return response;
}

}  // namespace dravo
