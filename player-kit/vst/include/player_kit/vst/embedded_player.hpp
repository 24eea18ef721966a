// The player's menus, panels and instrument area drawn inside the plug-in's editor: for now the
// play button and the Volume bar, where the application's menus and panels join.
#pragma once

#include "gui/ui.hpp"
#include "player_kit/app/app_model.hpp"

namespace player_kit::vst {

// Points, from the editor's top-left corner.
inline constexpr float kEmbeddedMargin = 24.0f;
inline constexpr gui::Vec2 kEmbeddedPlaySize{120.0f, 36.0f};
inline constexpr gui::Vec2 kEmbeddedVolumeSize{400.0f, 20.0f};

void draw_embedded_player(AppModel& model, gui::Ui& ui);

}  // namespace player_kit::vst
