// Arrow-key steps of the focused phrasing rows and the gesture pad: 0.05 a press, 0.01 with Shift,
// every result kept in 0..1. Presses count whatever other modifiers are held.
//
//   if (nudge_value_with_arrows(ui, response, row.value)) action = make_action(AppAction::SettingsEdited);
#pragma once

#include "gui/geometry.hpp"
#include "gui/response.hpp"
#include "gui/ui.hpp"

namespace player_kit {

inline constexpr float kArrowStep = 0.05f;
inline constexpr float kFineArrowStep = 0.01f;

// While the control has keyboard focus, keeps the chosen arrows with it instead of letting them
// move the focus; true while it has the focus.
bool claim_arrow_keys(gui::Ui& ui, const gui::Response& response, bool horizontal, bool vertical);

// A focused row: ArrowLeft lowers, ArrowRight raises. True when a press was taken.
bool nudge_value_with_arrows(gui::Ui& ui, const gui::Response& response, float& value);

// A focused pad: ArrowLeft x − s, ArrowRight x + s, ArrowUp y + s, ArrowDown y − s, read in that
// order. True when a press was taken.
bool nudge_pad_with_arrows(gui::Ui& ui, const gui::Response& response, gui::Vec2& point);

}  // namespace player_kit
