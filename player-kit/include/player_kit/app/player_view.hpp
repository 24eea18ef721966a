// The per-frame view the panels, the status strip and the guide draw from: built once a frame
// from the model after the tick, read-only while drawing, so a panel never reaches into the
// engine.
//
//   PlayerView view = build_player_view(model, {.language = lang, .dark_mode = dark});
//   show_status_strip(ui, view, model.view);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dravo/i18n/catalog.hpp"
#include "dravo/i18n/language.hpp"
#include "player/chart/chart_preset.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/product_identity.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

// The standalone program's surface mode; the plug-in's own views use the others.
inline constexpr std::uint8_t kStandaloneSurfaceMode = 2;

struct PlayerView {
    player::chart::ChartPreset preset;  // role, tempo and the mood entries
    ProductIdentity identity;
    std::array<std::uint8_t, 3> accent{};  // red, green, blue; drawn opaque
    dravo::Language language = dravo::Language::English;
    dravo::TextCatalog catalogue;
    std::optional<InsertView> insert;  // the insert summary, while the window has an insert panel
    bool plugin_mode = false;          // true only inside a host
    std::uint8_t surface_mode = kStandaloneSurfaceMode;
    std::string part_scope_name;   // shown outside surface mode 2
    std::string part_scope_value;
    std::optional<float> host_tempo;  // BPM; none when no host gives one
    std::string status_key;           // a key of the application catalogue
    std::optional<std::string> status_text;
    player::parts::SharedScore score;  // the session's last prepared score, or none
    double position_beats = 0.0;
    float output_peak = 0.0f;  // linear
    bool live = false;
    bool busy = false;
    bool follow_host = false;
    bool device_failed = false;
    bool dark_theme = true;
    bool embedded = false;
};

// What the view takes from outside the model.
struct PlayerViewInputs {
    dravo::Language language = dravo::Language::English;
    bool dark_mode = true;  // the toolkit's current theme
    std::optional<InsertView> insert;
    bool insert_relink = false;  // the summary names a saved insert that is not loaded
};

// The status strip's word (a view of the model's or the inputs' text), first match: the insert's search, its relink, its notice, the
// model's notice, "thinking" while busy, "device" on a failed device, "live", else "idle".
std::string_view player_status_key(const AppModel& model, const PlayerViewInputs& inputs);

PlayerView build_player_view(const AppModel& model, const PlayerViewInputs& inputs);

}  // namespace player_kit
