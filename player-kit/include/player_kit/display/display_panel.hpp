// The lit display over the stage: a header with the note-detail switch and, in surface mode 2,
// the chord-chart editor with its apply-or-range button (the part's scope elsewhere), above the
// score roll or, without a score, a line saying why there is none.
//
//   show_display_panel(ui, view, state, slot);   // fills ui's available rect
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gui/ui.hpp"
#include "player_kit/app/records.hpp"
#include "player_kit/display/display_view.hpp"

namespace player_kit {

inline constexpr std::size_t kChartEditLimit = 2048;  // code points

// The chart edit text differs from the take's chart.
bool chart_edited(const PartViewState& state);

// The target button's label: the translation of "apply" while edited, else of "selection" with
// the beats as "1–4", else of "all".
std::string target_label(const PlayerView& view, const PartViewState& state);

// The catalogue key shown in place of the roll while there is no score: the status notice in
// mode 2, else "thinking" while busy and "silentPart" otherwise.
std::string_view roll_notice_key(const PlayerView& view);

void show_display_panel(gui::Ui& ui, const PlayerView& view, PartViewState& state, PlayerAction& slot);

}  // namespace player_kit
