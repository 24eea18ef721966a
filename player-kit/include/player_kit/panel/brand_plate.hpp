// The brand plate at the head of the transport strip: the stage print's logo cell, the model name
// in the role's studio face under the maker's letter-spaced mark, and the subtitle between two
// pairs of rules. It only paints.
//
//   paint_brand_plate(ui, plate_rect, view);
#pragma once

#include <string_view>

#include "gui/geometry.hpp"
#include "gui/ui.hpp"
#include "player/session/part_role.hpp"
#include "player_kit/app/player_view.hpp"

namespace player_kit {

inline constexpr std::string_view kMakerMark = "M O R V E K   S O F T W A R E";

// The studio face of the model name: keys "serif", bass "script", drums "digital", guitar "barlow".
std::string_view brand_font_family(player::session::PartRole role);
// The model name as the plate writes it: in capitals on the drums.
std::string brand_model_name(const PlayerView& view);

void paint_brand_plate(gui::Ui& ui, gui::Rect rect, const PlayerView& view);
// The transport strip's nameplate is the brand plate.
inline void paint_nameplate(gui::Ui& ui, gui::Rect rect, const PlayerView& view) { paint_brand_plate(ui, rect, view); }

}  // namespace player_kit
