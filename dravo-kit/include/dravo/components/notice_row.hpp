// The notice row: a tinted 34-point badge with the notice's icon, a text column (title and
// optional description) and an optional action at the end, laid out in a row of fixed width.
//
//   dravo::Notice notice{dravo::IconId::Warning, dravo::NoticeTone::Warning, true, "Plug-in missing", hint};
//   dravo::show_notice_row(ui, 420, notice, theme, [&](gui::Ui& area) { return close_button(area); });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dravo/icons/icon_id.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/ui.hpp"

namespace dravo {

// Plain shows neither badge nor icon.
enum class NoticeTone : std::uint8_t { Neutral = 0, Accent = 1, Success = 2, Warning = 3, Error = 4, Plain = 5 };

struct Notice {
    IconId icon = IconId::Info;
    NoticeTone tone = NoticeTone::Neutral;
    bool has_action = false;
    std::string title;
    std::optional<std::string> description;
};

inline constexpr float kNoticeBadgeSide = 34.0f;
inline constexpr float kNoticeBadgeRadius = 8.0f;
inline constexpr float kNoticeIconSide = 16.5f;
inline constexpr float kNoticeBadgeGap = 8.0f;

struct NoticeBadgeColors {
    gui::Color32 icon;
    gui::Color32 fill;
    gui::Color32 border;
    bool operator==(const NoticeBadgeColors&) const = default;
};
NoticeBadgeColors notice_badge_colors(const Theme& theme, NoticeTone tone);

// The row's width for an available width: W - 36, never under 40.
float notice_row_width(float available);
// The text column's width: W - 36 less the action's 30 + s and the badge's 2s + 44 (none for
// Plain), never under 32; s is the style's horizontal item spacing.
float notice_text_width(float available, float spacing, NoticeTone tone, bool has_action);

// Lays the row out at the cursor, `available` being the width the frame hands over; `action`
// draws the action area when the notice has one. Returns the row's rect.
gui::Rect show_notice_row(gui::Ui& ui, float available, const Notice& notice, const Theme& theme,
                          const std::function<void(gui::Ui&)>& action = {});

}  // namespace dravo
