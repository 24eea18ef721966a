// The one-row content of the main window's status strip: a message on the left, marked by a dot
// or by a tinted badge with a status icon, and a short monospace caption on the right. A message
// cut with "…" shows in full as the row's hover text.
//
//   dravo::StatusLine line;
//   line.kind = dravo::StatusKind::Warning;
//   line.message = "Audio device unavailable";
//   line.caption_parts = {"48 kHz", "256 frames"};
//   dravo::show_status_line(strip, line, theme);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravo/icons/icon_id.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/response.hpp"
#include "gui/ui.hpp"

namespace dravo {

enum class StatusKind : std::uint8_t { Plain = 0, Accent = 1, Success = 2, Warning = 3, Error = 4 };

struct StatusLine {
    std::optional<std::string> detail;   // under the message in the hover text
    std::optional<std::string> caption;  // the right-hand caption; else the parts joined
    std::string message;
    std::vector<std::string> caption_parts;
    std::uint64_t key = 0;  // with "performance", the id of the caption's area
    StatusKind kind = StatusKind::Plain;
};

inline constexpr float kStatusRowHeight = 29.0f;
inline constexpr float kStatusCaptionSize = 11.0f;  // monospace
inline constexpr float kStatusMessageSize = 11.5f;  // proportional
inline constexpr std::string_view kCaptionSeparator = " \u00B7 ";

// How a kind marks its line: the slot colour, the badge icon (none for Plain, which shows a dot)
// and how far the message text leans toward the slot colour on a dark and on a light theme.
struct StatusKindStyle {
    gui::Color32 colour;
    std::optional<IconId> icon;
    float mix_dark = 0.0f;
    float mix_light = 0.0f;
};
StatusKindStyle status_kind_style(const Theme& theme, StatusKind kind);

// The caption text: the caller's, else the non-empty parts joined with " · ".
std::string status_caption(const StatusLine& line);

// Where the row's pieces go, for a row `row` wide `caption_width` and `message_width` measured.
struct StatusLineLayout {
    float caption = 0.0f;        // C: the caption's share at the right end
    float gap = 0.0f;            // g: between the message area and the caption
    float message_left = 0.0f;   // the message area, absolute x
    float message_right = 0.0f;
    float message_room = 0.0f;   // u
    float badge = 0.0f;          // b; no badge unless over 20 (never for Plain)
    bool has_badge = false;
    bool message_cut = false;    // m > u + 0.5
};
StatusLineLayout status_line_layout(gui::Rect row, StatusKind kind, float caption_width, float message_width);

// The hover text: the message and the detail on two lines when a detail is given, else the
// message when it was cut, else none.
std::optional<std::string> status_hover_text(const StatusLine& line, bool message_cut);

// Lays out and paints the row (the full available width, at most 29 points high) and returns its
// response; `theme` is the strip's resolved theme.
gui::Response show_status_line(gui::Ui& ui, const StatusLine& line, const Theme& theme);

}  // namespace dravo
