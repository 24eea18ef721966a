// The technique column: the part's four playing techniques as keys, a pickup lever (bass), pads
// (drums) or pedals (guitar). Picking one other than the take's hand writes it and "settings
// edited". Labels that do not fit their cells move into one caption line at the bottom.
//
//   show_technique_panel(ui, column, view, part.settings, slot);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/ui.hpp"
#include "player/session/part_role.hpp"
#include "player/session/settings.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

std::array<std::string_view, 4> technique_keys(player::session::PartRole role);

// The text's width laid out at the font size.
float measure_label_width(gui::Ui& ui, std::string_view text, float size);
// The text split at its first space or hyphen (the hyphen stays on the first line); none when it
// has neither.
std::optional<std::pair<std::string_view, std::string_view>> break_label(std::string_view text);
// Every label fits a cell `cell_width` wide: on one line at 10.5 points, or in two halves.
bool labels_fit(gui::Ui& ui, const std::array<std::string_view, 4>& labels, float cell_width);

gui::Id technique_cell_id(gui::Id panel, int index);
gui::Id pickup_switch_id(gui::Id panel);

void show_technique_panel(gui::Ui& ui, gui::Rect rect, const PlayerView& view, player::session::Settings& settings,
                          PlayerAction& slot);

}  // namespace player_kit
