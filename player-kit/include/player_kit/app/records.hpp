// The small records the player's panels, menus and application model hand to each other: the
// one action per frame, the file actions, the per-frame view of the panels and the model's
// editable part state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "player/session/settings.hpp"

namespace player_kit {

// What a panel, menu or shortcut asks of the model; 28 is "no action". Codes 6, 8 and 25 are
// never produced here and do nothing.
enum class AppAction : std::uint8_t {
    SettingsEdited = 0,
    ChooseStyle = 1,
    NewPerformance = 2,
    Undo = 3,
    Redo = 4,
    OpenGuide = 5,
    Audition = 7,
    SetSelection = 9,
    ApplyChart = 10,
    NewTake = 11,
    CommitLevel = 12,
    PlayStop = 13,
    Stop = 14,
    ResetSettings = 15,
    SwitchTake = 16,
    CopyTake = 17,
    ChooseLanguage = 18,
    ToggleTheme = 19,
    OpenFile = 20,
    SaveFile = 21,
    ExportWav = 22,
    ExportMidi = 23,
    Reconnect = 24,
    InsertCommand = 26,
    ToggleFollow = 27,
    None = 28,
};

// The file actions are the four action codes that run a file job.
enum class FileAction : std::uint8_t {
    Open = 20,
    Save = 21,
    ExportWav = 22,
    ExportMidi = 23,
};

constexpr bool is_file_action(std::uint8_t tag) { return tag >= 20 && tag <= 23; }

// One action per frame: a code and its payload; a later write in the same frame replaces it.
struct PlayerAction {
    std::uint8_t tag = static_cast<std::uint8_t>(AppAction::None);
    std::array<std::uint8_t, 15> payload{};
    bool operator==(const PlayerAction&) const = default;

    AppAction code() const { return static_cast<AppAction>(tag); }
    bool none() const { return tag == static_cast<std::uint8_t>(AppAction::None); }
};

inline PlayerAction make_action(AppAction code, std::array<std::uint8_t, 15> payload = {}) {
    return PlayerAction{static_cast<std::uint8_t>(code), payload};
}

// The insert panel's summary of one frame, copied from the insert slot.
struct InsertView {
    std::optional<std::string> name;     // while a plug-in is loaded
    std::optional<std::string> display;  // a further text of the loaded plug-in, when it has one
    std::optional<std::string> problem;  // the saved insert state waiting to be relinked
    std::optional<std::string> notice_key;
    bool busy = false;
    bool bypassed = false;
    bool operator==(const InsertView&) const = default;
};

struct BeatSelection {
    bool active = false;
    std::uint16_t first = 0;
    std::uint16_t end = 0;
    bool operator==(const BeatSelection&) const = default;
};

// The model's editable state of the part: what the panels show before the engine accepts it.
struct PartViewState {
    player::session::Settings settings;
    std::string chart_text;
    float level = 0.85f;
    BeatSelection selection;
    std::uint8_t take = 0;  // 0 = A, 1 = B
};

}  // namespace player_kit
