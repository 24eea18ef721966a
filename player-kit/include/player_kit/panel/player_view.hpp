// The per-frame view the player's panels draw from: built by the application model once per frame
// and only read by the panels, which hand their edits back through the part's view state and the
// action slot.
//
//   PlayerView view;
//   set_view_identity(view, identity);
//   view.score = latest_score; view.position = stream_position;
//   show_transport_strip(ui, strip, view, part, action);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dravo/i18n/catalog.hpp"
#include "gui/color.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player/session/part_role.hpp"
#include "player_kit/app/product_identity.hpp"
#include "player_kit/app/records.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace player_kit {

struct PlayerView {
    player::session::PartRole role = player::session::PartRole::Keys;  // of the opening chart preset
    std::uint16_t preset_bpm = 112;                                     // the opening preset's tempo
    std::string model_name;      // the identity's display name
    std::string model_subtitle;  // the identity's model code
    gui::Color32 accent = gui::Color32::from_rgb(92, 200, 255);  // always opaque
    dravo::TextCatalog catalog = app_catalogue(dravo::Language::English);
    std::optional<InsertView> insert;
    bool plugin_mode = false;       // only inside a host
    std::uint8_t surface_mode = 2;  // the standalone program always uses 2
    std::string scope_name;         // the part-scope texts shown outside mode 2
    std::string scope_value;
    bool host_tempo_known = false;
    float host_tempo = 0.0f;               // BPM
    std::string_view notice = "idle";      // a key of the application catalogue
    player::parts::SharedScore score;      // the last result's, or none
    double position = 0.0;                 // playback position in beats
    float peak = 0.0f;                     // output peak, linear
    bool playing = false;
    bool busy = false;
    bool follow_host = false;
    bool device_unavailable = false;
    bool dark = true;
};

// The model name, subtitle and accent come from the product identity.
void set_view_identity(PlayerView& view, const ProductIdentity& identity);

// The view's text for a catalogue key (English, then the key, where the language lacks it).
inline std::string_view view_text(const PlayerView& view, std::string_view key) {
    return dravo::translate(view.catalog, key);
}

}  // namespace player_kit
