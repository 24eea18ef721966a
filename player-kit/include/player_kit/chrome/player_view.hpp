// The per-frame view the status strip and the panels draw from, and its status word.
//
//   const PlayerView view = build_player_view(model, ctx, position_beats);
#pragma once

#include <string_view>

#include "gui/context.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

// The status word's key, first match wins: a busy insert, an insert to relink, the insert's
// notice, the model's notice, "thinking", "device", "live", else "idle".
std::string_view player_status_key(const AppModel& model);

// `position_beats` is the output stream's playback position (0 without a stream).
PlayerView build_player_view(const AppModel& model, const gui::Context& ctx, double position_beats);

}  // namespace player_kit
