// The style notch under the mood dial: the style in use, and a press opens the style menu
// ("Follow mood" and the family submenus) as a popup under it.
//
//   show_style_notch(ui, notch_rect, view, part.settings, slot);
#pragma once

#include <optional>
#include <string_view>

#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/ui.hpp"
#include "player/session/settings.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

// The style id to show: none for a scene past the three, the scene's mood style while the style
// follows the mood, else the built-in style's id.
std::optional<std::string_view> style_display_name(const player::session::Settings& settings,
                                                   const PlayerView& view);
// The notch's text: the style's label, or the translated "notch" without one.
std::string_view style_notch_label(const player::session::Settings& settings, const PlayerView& view);

gui::Id style_notch_id(const gui::Ui& ui);
inline gui::Id style_notch_popup_id(gui::Id notch) { return notch.with("popup"); }

void show_style_notch(gui::Ui& ui, gui::Rect rect, const PlayerView& view, player::session::Settings& settings,
                      PlayerAction& slot);

}  // namespace player_kit
