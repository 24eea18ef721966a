// The sound panel in the drawer under a melodic part's stage: in the plug-in a program rack of the
// companion product that matches the role (display, encoder, program list, bypass lever), in the
// standalone program the VST3 insert's controls (editor knob, source display, bypass lever). Also
// the menu-bar button that opens and closes it, and the role's title.
//
// The rack's program scan lives in the context's memory under the role's voice panel id; closing
// the panel or "refresh" drops it, which stops and joins the scan on this (the UI) thread. The
// panel never waits on the scan otherwise: it repaints every 40 ms while the scan runs.
//
//   if (voice_panel_open(ui.ctx(), view.preset.role)) show_sound_panel(ui, drawer, view, part.settings, action);
//   sound_panel_menu_toggle(bar, PartRole::Guitar, view.catalogue);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "companion_programs/program_scan.hpp"
#include "dravo/i18n/catalog.hpp"
#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/response.hpp"
#include "gui/ui.hpp"
#include "player/session/settings.hpp"
#include "player_kit/app/records.hpp"
#include "player_kit/app/player_view.hpp"

namespace player_kit {

struct SoundRole {
    std::string_view model_code;  // salts the voice panel id
    std::string_view title;       // literal, or a catalogue key when `title_key`
    bool title_key = false;
    std::string_view title_family;
    std::optional<companion_programs::CompanionProduct> product;  // none: the drums show the mixer
};
const SoundRole& sound_role(player::session::PartRole role);

// Hashed from ("voice-panel", the current viewport, the role's model code).
gui::Id voice_panel_id(const gui::Context& ctx, player::session::PartRole role);
gui::Id program_scan_id(const gui::Context& ctx, player::session::PartRole role);
bool voice_panel_open(const gui::Context& ctx, player::session::PartRole role);
// Closing also drops the role's program scan; either way the window repaints.
void set_voice_panel_open(gui::Context& ctx, player::session::PartRole role, bool open);

// The scan handle kept in memory; shared so that a frame holding it finishes with it safely.
using SharedProgramScan = std::shared_ptr<companion_programs::ProgramScan>;
// The role's scan, started and stored when absent; null for the drums.
SharedProgramScan program_scan_for(gui::Context& ctx, player::session::PartRole role);
// Whether the scan's thread may still add presets.
bool program_scan_running(const companion_programs::ProgramScan& scan);

std::string_view instrument_title(player::session::PartRole role, const dravo::TextCatalog& catalog);
std::string_view direct_sound_name(const PlayerView& view);

// A list position chosen this frame: index −1 is the direct patch, k the list's entry k.
struct ProgramChoice {
    bool present = false;
    std::int64_t index = -1;
    bool operator==(const ProgramChoice&) const = default;
};

// The toolkit's plain selectable row: the label across the region's width, the selection fill when
// selected, the hover fill while hovered.
gui::Response selectable_row(gui::Ui& ui, gui::Id id, std::string_view label, bool selected);

// The program list popup's body: the direct row, then the entries under their headings.
void show_program_list(gui::Ui& ui, const PlayerView& view, const player::session::SoundPatch& current,
                       ProgramChoice& choice, std::span<const companion_programs::ProgramEntry> list, bool heading);
// The popup under the display `opener`: the list in a scroll area and the "refresh" button.
void show_program_popup(gui::Ui& ui, gui::Id popup, gui::Rect opener, const PlayerView& view,
                        const player::session::SoundPatch& current, ProgramChoice& choice,
                        std::span<const companion_programs::ProgramEntry> list);
inline constexpr float kProgramListMaxHeight = 228.0f;
inline constexpr float kProgramListMinSide = 64.0f;
inline constexpr float kProgramPopupMinWidth = 235.0f;

// The ids of the panel's controls under the region `parent`.
gui::Id sound_control_id(gui::Id parent, std::string_view salt);
gui::Id program_popup_id(gui::Id parent);

void show_sound_panel(gui::Ui& ui, gui::Rect rect, const PlayerView& view, player::session::Settings& settings,
                      PlayerAction& action);
void show_insert_block(gui::Ui& ui, gui::Rect rect, const PlayerView& view, PlayerAction& action);

// What the insert block's source display says: its caption and the name under it, which is a
// warning (amber) while a problem or a notice is shown. `attention`: hovered or focused.
struct InsertSourceText {
    std::string_view caption;
    std::string_view name;
    bool warning = false;
    bool operator==(const InsertSourceText&) const = default;
};
InsertSourceText insert_source_text(const PlayerView& view, bool attention);
void sound_panel_menu_toggle(gui::Ui& ui, player::session::PartRole role, const dravo::TextCatalog& catalog);

// The insert command the standalone page writes (tag 26 and its sub-code).
enum class InsertCode : std::uint8_t { OpenEditor = 0, ChoosePlugin = 1, ToggleBypass = 3 };
PlayerAction make_insert_action(InsertCode code);

}  // namespace player_kit
