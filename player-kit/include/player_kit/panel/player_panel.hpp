// The player panel in the window's instrument area: the cabinet, the transport strip on top, the
// split of the phrase display (below) and the contact panel (above), and in the plug-in the
// status display along the bottom. The contact panel holds the stage over a band of four gesture
// columns, or the part's sound page in place of the band. Space plays and stops while no widget
// holds the keyboard.
//
// The pieces other panels draw come in through PlayerPanelSeams, so a panel that is not there
// yet leaves its place empty.
//
//   const PlayerAction chosen = show_instrument_area(ui, view, model.view);
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "dravo/i18n/catalog.hpp"
#include "gui/color.hpp"
#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/ui.hpp"
#include "player/session/part_role.hpp"
#include "player/session/settings.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

// Below this width the instrument area scrolls, with content at least kScrolledPanelWidth wide.
inline constexpr float kDirectPanelWidth = 745.0f;
inline constexpr float kScrolledPanelWidth = 790.0f;
inline constexpr float kScrollMinVisible = 64.0f;

// 506 points embedded (the status display needs its band), 480 otherwise.
float instrument_area_min_height(bool embedded);

struct InstrumentAreaLayout {
    bool scrolled = false;
    gui::Vec2 content;  // the panel's size: the available size, or the scrolled minimum
    bool operator==(const InstrumentAreaLayout&) const = default;
};
InstrumentAreaLayout instrument_area_layout(gui::Vec2 available, bool embedded);

// min(101, max(79, 0.156 × inner height)).
float player_header_height(float inner_height);
// min(235, max(140, 0.473 × pane height)).
float contact_band_height(float pane_height);
// The three column borders of the band: x0 + 0.225 w, x0 + 0.514 w, x0 + 0.765 w.
std::array<float, 3> contact_column_splits(float x0, float x1);

// "piano", "bass", "drums", "guitar" for roles 0 to 3, translated.
std::string_view instrument_label(const PlayerView& view);

// What the stage draws from.
struct StageInputs {
    std::array<std::string_view, 4> drum_labels;  // snare, kick, hats, cymbals
    std::string_view part_label;
    std::string_view press_text;
    player::parts::SharedScore score;
    double position_beats = 0.0;
    gui::Color32 accent;
    player::session::PartRole role = player::session::PartRole::Guitar;
    bool live = false;
    float effort = 0.0f;
    const dravo::TextCatalog* catalogue = nullptr;  // the view's, for the stage's descriptions
};

using BandPanel = std::function<void(gui::Ui&, gui::Rect, const PlayerView&, player::session::Settings&,
                                     PlayerAction&)>;

struct PlayerPanelSeams {
    // Fills the lower pane of the split.
    std::function<void(gui::Ui&, const PlayerView&, PartViewState&, PlayerAction&)> phrase_display;
    // Whether the role's sound page replaces the gesture columns.
    std::function<bool(const gui::Context&, player::session::PartRole)> sound_page_open;
    BandPanel sound_page;
    BandPanel drum_mixer;
    // Draws the stage in its rect; an audition it reports becomes the slot's action 7.
    std::function<void(gui::Ui&, gui::Rect, const StageInputs&, PlayerAction&)> stage;
};

// The panels that exist today.
const PlayerPanelSeams& player_panel_seams();

PlayerAction show_instrument_area(gui::Ui& ui, const PlayerView& view, PartViewState& part);
PlayerAction show_instrument_area(gui::Ui& ui, const PlayerView& view, PartViewState& part,
                                  const PlayerPanelSeams& seams);
PlayerAction show_player_panel(gui::Ui& ui, gui::Rect rect, const PlayerView& view, PartViewState& part,
                               const PlayerPanelSeams& seams = player_panel_seams());
// The upper pane: stage and band in the region's available rect.
void show_player_contact_panel(gui::Ui& ui, const PlayerView& view, PartViewState& part, PlayerAction& slot,
                               const PlayerPanelSeams& seams = player_panel_seams());

// One press of Space without modifiers this frame that nothing drawn before consumed, taken out of
// the input. A focused text field and a focused menu button keep their Space; a focused knob,
// label or pad does not, so a click on one never leaves the play key dead.
bool take_play_space(gui::Ui& ui);

}  // namespace player_kit
