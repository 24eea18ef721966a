/*
 * Lays out a notice as one horizontal row: an optional badge, a title block, and an optional
 * action drawn by the caller. Widths come from arithmetic on the available width, while the height
 * is whatever the placed parts used. Each part claims its space in the row before the next reads
 * the cursor, so the order of the steps sets the order on screen.
 */
#include "dravo/components/notice_row.hpp"

#include <algorithm>
#include <cmath>

#include "dravo/components/control_style.hpp"
#include "dravo/icons/icons.hpp"
#include "dravo/text/text_rows.hpp"
#include "dravo/theme/color_mix.hpp"
#include "gui/painter.hpp"

namespace dravo {

namespace {

constexpr float kRowInset = 36.0f;
constexpr float kMinRowWidth = 40.0f;
constexpr float kMinTextWidth = 32.0f;
constexpr float kActionWidth = 30.0f;
constexpr float kBadgeAllowance = 44.0f;

// Needed before the std::max calls below: std::max(NaN, x) returns NaN and infinity would win
// outright, so neither floor would catch them.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

// Toned notices mix a little of the tone into the surface and border, with stronger shares on dark
// themes. Plain, and any value without a case, falls through to the neutral colours at the end.
NoticeBadgeColors notice_badge_colors(const Theme& theme, NoticeTone tone) {
    const auto tinted = [&](gui::Color32 t) -> NoticeBadgeColors {
        return {t, mix_color(theme.surface, t, theme.dark ? 0.15f : 0.09f),
                mix_color(theme.border, t, theme.dark ? 0.34f : 0.24f)};
    };
    switch (tone) {
        case NoticeTone::Accent: return tinted(theme.accent_strong);
        case NoticeTone::Success: return tinted(theme.success);
        case NoticeTone::Warning: return tinted(theme.warning);
        case NoticeTone::Error: return tinted(theme.error);
        default: break;
    }
    const gui::Color32 fill = theme.dark ? mix_color(theme.surface, theme.surface_raised, 0.55f) : theme.surface;
    return {theme.text_muted, fill, theme.border};
}

// An available width of 300 gives 264. At 60 the difference is 24, so the 40-point floor applies
// and the row may be wider than the space offered.
float notice_row_width(float available) { return std::max(finite_or_zero(available) - kRowInset, kMinRowWidth); }

// Subtracts what the other parts need from the same inset width as the row. With 400 available, a
// spacing of 8, a toned notice and an action: 400 - 36 - 38 - 60 = 266. A plain notice without an
// action keeps 364.
float notice_text_width(float available, float spacing, NoticeTone tone, bool has_action) {
    const float s = finite_or_zero(spacing);
    const float a = has_action ? kActionWidth + s : 0.0f;
    const float b = tone == NoticeTone::Plain ? 0.0f : 2.0f * s + kBadgeAllowance;
    return std::max(finite_or_zero(available) - kRowInset - a - b, kMinTextWidth);
}

gui::Rect show_notice_row(gui::Ui& ui, float available, const Notice& notice, const Theme& theme,
                          const std::function<void(gui::Ui&)>& action) {
    const float w = notice_row_width(available);
    const gui::Vec2 at = ui.cursor();
    // The max keeps the child's bottom from rising above its top when the cursor is already past
    // the end of the available area.
    gui::Ui row = ui.child({at, {at.x + w, std::max(ui.available_rect().max.y, at.y)}}, "notice-row");
    row.set_direction(gui::Direction::LeftToRight);
    const float s = ui.style()->spacing.item_spacing.x;

    if (notice.tone != NoticeTone::Plain) {
        const NoticeBadgeColors colors = notice_badge_colors(theme, notice.tone);
        const gui::Rect badge = row.allocate_space({kNoticeBadgeSide, kNoticeBadgeSide});
        // Square-cornered looks show the icon alone, without the tinted tile.
        if (rounding_on(row))
            row.painter().rect(badge, gui::CornerRadius::same(kNoticeBadgeRadius), colors.fill, {1.0f, colors.border},
                               gui::StrokeKind::Inside);
        const gui::Vec2 c{(badge.min.x + badge.max.x) * 0.5f, (badge.min.y + badge.max.y) * 0.5f};
        const float half = kNoticeIconSide * 0.5f;
        paint_icon(notice.icon, row.painter(), {{c.x - half, c.y - half}, {c.x + half, c.y + half}}, colors.icon);
        row.add_space(kNoticeBadgeGap);
    }

    const float text_width = notice_text_width(available, s, notice.tone, notice.has_action);
    const gui::Vec2 text_at = row.cursor();
    gui::Ui column = row.child({text_at, {text_at.x + text_width, row.max_rect().max.y}}, "notice-text");
    column.set_direction(gui::Direction::TopDown);
    const gui::Rect text = show_title_block(column, text_width, notice.title,
                                            notice.description ? std::optional<std::string_view>(*notice.description)
                                                               : std::nullopt,
                                            theme.text, theme.text_muted);
    // Claims the measured text in the row, so that the cursor read for the action lies past it and
    // the row's used height includes it.
    row.allocate_space({text_width, text.height()});

    if (notice.has_action && action) {
        const gui::Vec2 action_at = row.cursor();
        gui::Ui area = row.child({action_at, row.max_rect().max}, "notice-action");
        action(area);
        const gui::Rect used = area.used_rect();
        // Width is measured from where the action began to the right edge of what it drew, so the
        // row grows by the real content rather than by kActionWidth.
        row.allocate_space({used.max.x - action_at.x, used.height()});
    }
    // The parent is charged the full row width even if the parts used less, and the height of the
    // parts actually placed.
    return ui.allocate_space({w, row.used_rect().height()});
}

}  // namespace dravo
