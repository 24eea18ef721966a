// The status strip at the bottom of the standalone player (instrument, status word and bar
// position, and "Reconnect" when the audio device has failed), followed in the same call by the
// instrument area. The plug-in has no strip and draws only the instrument area.
//
//   const StatusStripResult r = show_status_strip(root_ui, view, model.view);
//   PlayerAction offered = status_offer_action(r);      // Retry becomes the reconnect action
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gui/ui.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

enum class StatusOffer : std::uint8_t { Retry, Nothing, Action };

struct StatusStripResult {
    StatusOffer offer = StatusOffer::Nothing;
    PlayerAction action;  // the instrument area's choice (Action only)
    bool operator==(const StatusStripResult&) const = default;
};

// Reconnect for Retry, the area's action for Action, none otherwise.
PlayerAction status_offer_action(const StatusStripResult& result);

// The instrument and status word ("Electric guitar  ·  Ready"), or the device's failure and the
// retry word.
std::string status_strip_text(const PlayerView& view);
// "01  /  04": the bar of the playback position and the score's bars, four beats a bar; none
// without a prepared score.
std::optional<std::string> bar_counter_text(const PlayerView& view);

// The central panels (the player panel's show_instrument_area); none draws nothing.
using InstrumentArea = std::function<PlayerAction(gui::Ui&, const PlayerView&, PartViewState&)>;

inline constexpr std::string_view kStatusStripId = "tessaly-status";

StatusStripResult show_status_strip(gui::Ui& ui, const PlayerView& view, PartViewState& state,
                                    const InstrumentArea& area = {});

}  // namespace player_kit
