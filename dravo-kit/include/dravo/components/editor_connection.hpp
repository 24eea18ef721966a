// The placeholder shown where an embedded plug-in editor will appear while it connects: the
// background, a busy strip along the top, the given icon above the centre and the caption below.
//
//   dravo::editor_connection_indicator(ui, rect, 8, theme, dravo::IconId::Plug, texts);
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dravo/theme/theme.hpp"
#include "gui/geometry.hpp"
#include "gui/ui.hpp"

namespace dravo {

inline constexpr float kConnectionStripHeight = 3.0f;
inline constexpr float kConnectionIconSide = 20.0f;
inline constexpr float kConnectionIconRise = 13.0f;     // icon centre above the rect centre
inline constexpr float kConnectionCaptionDrop = 14.0f;  // caption centre below it
inline constexpr float kConnectionCaptionSize = 12.5f;

// `texts` is the caller's record of texts; the first is the caption, the others are not shown.
void editor_connection_indicator(gui::Ui& ui, gui::Rect rect, float corner_radius, const Theme& theme,
                                 std::uint8_t icon, std::span<const std::string> texts);

}  // namespace dravo
