// The note-detail switch at the right end of the display's header: it chooses between the rhythm
// view (off, the default) and the piano roll (on). The flag lives in temporary context memory
// under the display region's id with ("note-detail", the product's display name).
//
//   gui::Rect rest = show_note_detail_switch(display, header, view);
//   const bool detail = read_note_detail(display, view) == 1;
#pragma once

#include <cstdint>

#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/ui.hpp"
#include "player_kit/display/display_view.hpp"

namespace player_kit {

gui::Id note_detail_id(gui::Id display_region, const PlayerView& view);
// 0 off, 1 on, 2 never stored.
std::uint8_t read_note_detail(const gui::Ui& display, const PlayerView& view);
// Stores the opposite of `current`.
void store_note_detail(gui::Ui& display, const PlayerView& view, bool current);

// Draws the switch in the right 37 points of `header` and toggles the flag on a click; returns
// the header left of it.
gui::Rect show_note_detail_switch(gui::Ui& display, gui::Rect header, const PlayerView& view);

}  // namespace player_kit
