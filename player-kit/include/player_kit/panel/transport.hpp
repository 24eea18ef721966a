// The transport strip along the top of the stage panel: the brand plate, play/stop, new take, the
// take lever, the draggable tempo display (or the host-tempo link), the indicator block and the
// output level knob with its peak ring. It edits the take's tempo and the output level in place
// and writes one action into the slot for everything else.
//
//   show_transport_strip(ui, strip_rect, view, model.view, action);
//   if (!action.none()) dispatch(action);
#pragma once

#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/ui.hpp"
#include "player_kit/app/records.hpp"
#include "player_kit/app/player_view.hpp"

namespace player_kit {

inline constexpr float kDefaultOutputLevel = 0.85f;
inline constexpr float kMinDragBpm = 40.0f;
inline constexpr float kMaxDragBpm = 220.0f;

// The ids of the strip's controls under the region `parent`.
gui::Id transport_control_id(gui::Id parent, std::string_view salt);
// Where the tempo display keeps its unrounded drag value.
gui::Id drag_tempo_id(gui::Id tempo);
// Keeps the unrounded tempo of a drag for its next frame.
void remember_drag_tempo(gui::Context& ctx, gui::Id tempo, float bpm);

void show_transport_strip(gui::Ui& ui, gui::Rect rect, const PlayerView& view, PartViewState& part,
                          PlayerAction& action);

}  // namespace player_kit
