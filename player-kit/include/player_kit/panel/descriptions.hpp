// How every custom-drawn player control describes itself to the toolkit: one table keyed by the
// control, turning what the panel knows this frame into the role, label, enabled flag and selected
// state or value a screen reader and the toolkit's output events see. The description is built
// only when the toolkit asks for it.
//
//   ControlFacts facts{.texts = {channel_name}, .value = double(channel.db)};
//   publish_description(ui, response, PlayerControl::DrumFader, view.catalogue, facts);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dravo/i18n/catalog.hpp"
#include "gui/accessibility.hpp"
#include "gui/interaction.hpp"
#include "gui/response.hpp"
#include "gui/ui.hpp"

namespace player_kit {

enum class PlayerControl : std::uint8_t {
    // sound panel
    SoundLibrary,    // texts[0]: the name shown in the rack display
    ProgramEncoder,  // value: the list position (0 = no listed program)
    ProgramBypass,   // on: the take bypasses its program
    NativeEditor,    // "Open plug-in"; busy: a plug-in search or load is under way
    VstSource,       // "Choose VST3…"; busy as above
    VstBypass,       // allowed: an insert is loaded; on: it is bypassed
    MenuToggle,      // texts[0]: the toggle's text; on: the panel is open
    // drum mixer, texts[0] the channel's translated name
    DrumPad,
    DrumFader,  // value: the channel's level in dB
    DrumPan,    // value: the channel's pan
    DrumSolo,   // on: solo
    DrumMute,   // on: muted
    // transport strip
    PlayStop,     // texts[0]: "Play" or "Stop" as shown
    NextTake,     // allowed: the button's enabled rule
    TakeLever,    // texts[0]: the lever's accessible label
    Tempo,        // number: the shown tempo
    HostTempo,    // texts[0]: the host link's text
    OutputLevel,  // value: the output level
    // display
    ChartEditor,   // texts[0]: the chart text
    TargetButton,  // texts[0]: the button's text
    BeatRange,
    LocateScore,
    RollPage,    // number: the page step (negative steps back); allowed: its enabled rule
    NoteDetail,  // texts[0]: the switch's text; on: note detail is shown
    // style drawer, part panel, gestures, technique and stage
    StyleNotch,     // texts[0]: the current style's translated label, empty when none
    PhrasingRow,    // texts[0], texts[1]: the row's two texts; value: the row's value
    MoodDial,
    MoodLamp,         // texts[0]: the mood's name
    TechniquePanel,   // the pickup switch
    TechniqueChoice,  // texts[0]: the choice's text; on: it is the take's hand
    TouchPad,         // texts[0..4]: touch label, low and high density, low and high effort
    StageTouch,       // texts[0], texts[1]: the stage's instrument label and its hint
    // generic helpers for controls described by their own text
    OptionButton,  // a two-way option: texts[0]
    PanelCheck,    // a check of another panel: texts[0]; on: its state
};

// What the panel knows of a control this frame; each row of the table reads the fields it names.
struct ControlFacts {
    std::array<std::string_view, 5> texts{};
    std::optional<double> value = std::nullopt;
    std::int64_t number = 0;
    bool on = false;
    bool busy = false;
    bool allowed = true;
};

// The separators of composed labels.
inline constexpr std::string_view kLabelJoin = " \u00B7 ";
inline constexpr std::string_view kRangeJoin = " \u2194 ";
inline constexpr std::string_view kGroupGap = "   ";

// Whether the control takes input, by its row's rule; panels interact with this flag so that the
// toolkit reports the same enabled state the description carries.
bool control_enabled(PlayerControl control, const ControlFacts& facts);

gui::WidgetInfo describe_control(PlayerControl control, const dravo::TextCatalog& catalog, const ControlFacts& facts);

// Hands the description to the toolkit, built only when it is read.
inline void publish_description(gui::Ui& ui, const gui::Response& response, PlayerControl control,
                                const dravo::TextCatalog& catalog, const ControlFacts& facts) {
    gui::describe(ui, response, [&] { return describe_control(control, catalog, facts); });
}

// Interacts with a control's rectangle with the enabled flag of its row (the region's own flag
// still applies).
gui::Response interact_control(gui::Ui& ui, gui::Rect rect, gui::Id id, gui::Sense sense, PlayerControl control,
                               const ControlFacts& facts);

}  // namespace player_kit
