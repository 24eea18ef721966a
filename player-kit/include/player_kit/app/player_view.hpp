// The per-frame view the panels, the menus, the status strip and the guide draw from: built once
// a frame from the model after the tick (the plug-in builds it the same way), read-only while
// drawing, so a panel never reaches into the engine.
//
//   PlayerView view = build_player_view(model, {.language = lang, .dark_mode = dark});
//   show_status_strip(ui, view, model.view);
//   std::string_view ready = view_text(view, "idle");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dravo/i18n/catalog.hpp"
#include "dravo/i18n/language.hpp"
#include "gui/color.hpp"
#include "gui/context.hpp"
#include "player/chart/chart_preset.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/product_identity.hpp"
#include "player_kit/app/records.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace player_kit {

// The standalone program's surface mode; the plug-in's own views use the others.
inline constexpr std::uint8_t kStandaloneSurfaceMode = 2;

// What a host tells the panel in its place: the style it runs and its own status text.
struct HostStatus {
    std::string style;
    std::string status;
    bool operator==(const HostStatus&) const = default;
};

struct PlayerView {
    player::chart::ChartPreset preset = kAppChartPreset;  // role, tempo and the mood entries
    ProductIdentity identity;                             // display name, model code
    gui::Color32 accent = gui::Color32::from_rgb(92, 200, 255);  // the identity's accent, always opaque
    dravo::Language language = dravo::Language::English;
    dravo::TextCatalog catalogue = app_catalogue(dravo::Language::English);
    std::optional<InsertView> insert;  // the insert summary, while the window has an insert panel
    bool plugin_mode = false;          // true only inside a host
    std::uint8_t surface_mode = kStandaloneSurfaceMode;
    std::string part_scope_name;  // shown outside surface mode 2
    std::string part_scope_value;
    std::optional<float> host_tempo;  // BPM; none when no host gives one
    std::optional<HostStatus> host_status;  // none in the standalone program
    std::string status_key = "idle";  // a key of the application catalogue
    std::optional<std::string> status_text;
    player::parts::SharedScore score;  // the session's last prepared score, or none
    double position_beats = 0.0;       // 0 without an output stream
    float output_peak = 0.0f;          // linear
    bool live = false;                 // playing
    bool busy = false;
    bool follow_host = false;
    bool device_failed = false;
    bool dark_theme = true;
    bool embedded = false;
};

// What the view takes from outside the model.
struct PlayerViewInputs {
    dravo::Language language = dravo::Language::English;
    bool dark_mode = true;        // the toolkit's current theme
    double position_beats = 0.0;  // the output stream's playback position
};

// The toolkit's active language and dark-mode flag, and the playback position the model's
// session reads from its output stream (0 without one). Every place that builds the view takes
// its inputs here, so the window, the plug-in's editor and the tests see one position.
PlayerViewInputs player_view_inputs(const gui::Context& ctx, const AppModel& model);

// The status strip's word, first match: the insert's search, its relink (a saved insert named
// but not loaded), its notice, the model's notice, "thinking" while busy or a file job runs,
// "device" on a failed device, "live", else "idle".
std::string_view player_status_key(const AppModel& model);

PlayerView build_player_view(const AppModel& model, const PlayerViewInputs& inputs);

// The identity and its accent, as the view carries them.
void set_view_identity(PlayerView& view, const ProductIdentity& identity);

// The view's text for a catalogue key (English, then the key, where the language lacks it).
inline std::string_view view_text(const PlayerView& view, std::string_view key) {
    return dravo::translate(view.catalogue, key);
}

}  // namespace player_kit
