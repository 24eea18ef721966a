// The drums' six-channel mixer in the drawer under the stage: per channel a hit pad that auditions
// the drum, a level fader, a pan knob and solo and mute switches, drawn as studio hardware. It
// edits the take's kit mix in place; a changed mix clears the sound's bypass and writes "settings
// edited", a pad writes an audition and changes nothing.
//
//   show_drum_mixer(ui, drawer, view, part.settings, action);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/ui.hpp"
#include "player/session/settings.hpp"
#include "player/stream/audition_stream.hpp"
#include "player_kit/app/records.hpp"
#include "player_kit/app/player_view.hpp"

namespace player_kit {

struct DrumChannelRow {
    std::string_view key;  // catalogue key of the channel's name
    std::uint8_t note;     // what its pad auditions
};
inline constexpr std::array<DrumChannelRow, 6> kDrumChannels{{
    {"bassDrum", 36}, {"snare", 38}, {"hats", 42}, {"toms", 45}, {"ride", 51}, {"crash", 49}}};

inline constexpr std::uint16_t kPadAuditionMs = 350;
inline constexpr std::uint8_t kPadVelocity = 95;

// The audition action: the packed note in the first payload bytes, as the model reads them.
PlayerAction make_audition_action(player::stream::AuditionNote note);

// The level as the readout shows it: "−∞" at −60 dB and below, else the signed value and " dB".
std::string drum_level_text(int db);

// The ids of a channel's controls under the region `parent`.
gui::Id drum_pad_id(gui::Id parent, std::uint8_t note);
gui::Id drum_fader_id(gui::Id parent, std::string_view channel_name);
gui::Id drum_pan_id(gui::Id parent, std::string_view channel_name);
gui::Id drum_switch_id(gui::Id parent, std::uint8_t note, char letter);

void show_drum_mixer(gui::Ui& ui, gui::Rect rect, const PlayerView& view, player::session::Settings& settings,
                     PlayerAction& action);

}  // namespace player_kit
