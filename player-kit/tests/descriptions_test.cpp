// The player controls' accessibility descriptions as the toolkit hands them on: role, label
// bytes, enabled flag and selected state or value, in English and German, with the catalogue's
// fallbacks and the order of output events.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/interaction.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/panel/descriptions.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace {

using gui::Role;
using player_kit::ControlFacts;
using player_kit::PlayerControl;

// One control with the facts fed to it and the description expected back. The defaults describe
// the plainest outcome, an enabled control with neither a selected state nor a value, so a row
// names only what differs.
struct Case {
    PlayerControl control;
    ControlFacts facts;
    Role role;
    std::string english;
    std::string german;
    bool enabled = true;
    // Empty means that no selected state is reported at all, which is not the same as false: the
    // mute checkbox expects false, while an ordinary button expects nothing.
    std::optional<bool> selected = std::nullopt;
    std::optional<double> value = std::nullopt;
};

// Words that the control takes from the catalogue change with the language, while those handed in
// through texts pass through as they are: "Choose a sound · Grand" becomes "Klang wählen · Grand".
std::vector<Case> cases() {
    // Some rows pin an absence: MoodLamp and OptionButton are given on = true yet expect no
    // selected state, and MoodDial and TechniquePanel are sliders without a value. RollPage takes
    // its direction from number, so -1 reads "Previous bars" and 0 reads "Next bars". StyleNotch
    // without a text repeats its own word, "Style · Style".
    return {
        {PlayerControl::SoundLibrary, {.texts = {"Grand"}}, Role::ComboBox, "Choose a sound · Grand",
         "Klang wählen · Grand"},
        {PlayerControl::ProgramEncoder, {.value = 3.0}, Role::Slider, "Choose a sound", "Klang wählen", true, {}, 3.0},
        {PlayerControl::ProgramBypass, {.on = true}, Role::Checkbox, "Bypass", "Umgehen", true, true},
        {PlayerControl::NativeEditor, {.busy = true}, Role::Button, "Open plug-in", "Plug-in öffnen", false},
        {PlayerControl::VstSource, {}, Role::Button, "Choose VST3…", "VST3 wählen…"},
        {PlayerControl::VstBypass, {.on = false, .allowed = false}, Role::Checkbox, "Bypass", "Umgehen", false, false},
        {PlayerControl::MenuToggle, {.texts = {"Sound"}, .on = true}, Role::Button, "Sound", "Sound", true, true},
        {PlayerControl::DrumPad, {.texts = {"Kick"}}, Role::Button,
         "Kick · Tap or glide across the instrument to audition without recording.",
         "Kick · Tippe oder streiche über das Instrument, um ohne Aufnahme vorzuhören."},
        {PlayerControl::DrumFader, {.texts = {"Kick"}, .value = -60.0}, Role::Slider, "Kick · Output",
         "Kick · Ausgang", true, {}, -60.0},
        {PlayerControl::DrumPan, {.texts = {"Kick"}, .value = 100.0}, Role::Slider, "Kick · Pan", "Kick · Panorama",
         true, {}, 100.0},
        {PlayerControl::DrumSolo, {.texts = {"Kick"}, .on = true}, Role::Checkbox, "Kick · Solo", "Kick · Solo", true,
         true},
        {PlayerControl::DrumMute, {.texts = {"Kick"}}, Role::Checkbox, "Kick · Mute", "Kick · Stumm", true, false},
        {PlayerControl::NextTake, {.allowed = false}, Role::Button, "New take", "Neue Version", false},
        {PlayerControl::TakeLever, {.texts = {"Compare takes"}}, Role::Checkbox, "Compare takes", "Compare takes"},
        {PlayerControl::Tempo, {.number = 112}, Role::DragValue, "Tempo 112", "Tempo 112"},
        {PlayerControl::OutputLevel, {.value = 0.85}, Role::Slider, "Output", "Ausgang", true, {}, 0.85},
        {PlayerControl::TargetButton, {.texts = {"Whole chart"}}, Role::Button, "Whole chart", "Whole chart"},
        {PlayerControl::BeatRange, {}, Role::Other, "Drag across the beat grid to change only those beats.",
         "Über das Schlagraster ziehen, um nur diese Schläge zu ändern."},
        {PlayerControl::LocateScore, {}, Role::Button, "Playhead here", "Abspielposition hierher"},
        {PlayerControl::RollPage, {.number = -1}, Role::Button, "Previous bars", "Vorherige Takte"},
        {PlayerControl::RollPage, {.number = 0, .allowed = false}, Role::Button, "Next bars", "Nächste Takte", false},
        {PlayerControl::NoteDetail, {.texts = {"Notes"}, .on = true}, Role::Checkbox, "Notes", "Notes", true, true},
        {PlayerControl::StyleNotch, {}, Role::ComboBox, "Style · Style", "Stil · Stil"},
        {PlayerControl::PhrasingRow, {.texts = {"Straight", "Swung"}, .value = 0.25}, Role::Slider,
         "Straight · Swung", "Straight · Swung", true, {}, 0.25},
        {PlayerControl::MoodDial, {}, Role::Slider, "Mood", "Stimmung"},
        {PlayerControl::MoodLamp, {.texts = {"Calm"}, .on = true}, Role::RadioButton, "Calm", "Calm"},
        {PlayerControl::TechniquePanel, {}, Role::Slider, "Technique", "Spieltechnik"},
        {PlayerControl::TechniqueChoice, {.texts = {"Low"}, .on = true}, Role::RadioButton, "Low", "Low", true, true},
        {PlayerControl::TouchPad, {.texts = {"Touch", "sparse", "busy", "soft", "hard"}}, Role::Other,
         "Touch   sparse ↔ busy   soft ↔ hard", "Touch   sparse ↔ busy   soft ↔ hard"},
        {PlayerControl::StageTouch, {.texts = {"Guitar", "Tap"}}, Role::Other, "Guitar · Tap", "Guitar · Tap"},
        {PlayerControl::OptionButton, {.texts = {"Verse"}, .on = true}, Role::RadioButton, "Verse", "Verse"},
        {PlayerControl::PanelCheck, {.texts = {"Loop"}, .on = true}, Role::Checkbox, "Loop", "Loop", true, true},
        {PlayerControl::PlayStop, {.texts = {"Play"}}, Role::Button, "Play", "Play"},
    };
}

// Every case as a 20-point row of one frame, each under its own id.
void draw_cases(gui::Ui& ui, const std::vector<Case>& table, dravo::Language language) {
    const dravo::TextCatalog catalog = player_kit::app_catalogue(language);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The corners are minimum and maximum, so row 0 spans y 10 to 28 and row 1 spans 30 to 48.
        // The 2-point gap keeps neighbouring controls from overlapping.
        const gui::Rect row{{10.0f, 10.0f + 20.0f * float(i)}, {200.0f, 28.0f + 20.0f * float(i)}};
        // The id comes from the index, not from the control, because RollPage occurs twice and
        // would otherwise claim one id for both rows.
        const gui::Response r = player_kit::interact_control(ui, row, ui.id().with(std::uint64_t{i}),
                                                             gui::Sense::click_only(), table[i].control, table[i].facts);
        // Publishing needs the response of the interaction, so it has to follow it. Drawing in
        // table order is also what lets the test match node i with case i.
        player_kit::publish_description(ui, r, table[i].control, catalog, table[i].facts);
    }
}

TEST(ControlDescriptions, EveryControlDescribesItselfInEnglishAndGerman) {
    const std::vector<Case> table = cases();
    for (const auto language : {dravo::Language::English, dravo::Language::German}) {
        // A new harness for each language keeps nodes and interaction state of the English pass
        // out of the German one.
        gui::testing::UiHarness h;
        h.run([&](gui::Ui& ui) { draw_cases(ui, table, language); });
        const auto& nodes = h.a11y().nodes;
        // Exactly one node per control. The check has to stop the test, since the loop below
        // indexes the nodes by the table's positions.
        ASSERT_EQ(nodes.size(), table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            const Case& c = table[i];
            SCOPED_TRACE(c.english);
            const gui::WidgetInfo& info = nodes[i].info;
            EXPECT_EQ(info.role, c.role);
            EXPECT_EQ(info.label, language == dravo::Language::German ? c.german : c.english);
            EXPECT_EQ(info.enabled, c.enabled);
            EXPECT_EQ(info.selected, c.selected);
            EXPECT_EQ(info.value, c.value);
            // Text and hint belong to the chart editor alone; for every control in this table they
            // must be left unset and not merely empty.
            EXPECT_FALSE(info.text.has_value() || info.hint.has_value());
        }
    }
}

// Asks describe_control directly, with no frame or response involved. The label stays empty and
// the localised word goes into the hint instead.
TEST(ControlDescriptions, ChartEditorIsATextEditWithTheChordsHint) {
    const dravo::TextCatalog german = player_kit::app_catalogue(dravo::Language::German);
    // The empty chart matters: its text must be reported as present and empty, because an unset
    // optional does not compare equal to "".
    for (const std::string chart : {"", "G | D/F# | Em7"}) {
        const gui::WidgetInfo info =
            player_kit::describe_control(PlayerControl::ChartEditor, german, {.texts = {chart}});
        EXPECT_EQ(info.role, Role::TextEdit);
        EXPECT_EQ(info.label, "");
        EXPECT_EQ(info.text, chart);
        EXPECT_EQ(info.previous_text, "");
        EXPECT_EQ(info.hint, "Akkorde");
    }
}

TEST(ControlDescriptions, StyleNotchFollowsTheLanguageOfBothParts) {
    for (const auto& [language, label] : {std::pair{dravo::Language::English, "Style · Follow mood"},
                                          std::pair{dravo::Language::German, "Stil · Stimmung folgen"}}) {
        // The caller hands in the chosen style already translated, while describe_control adds the
        // word before the dot from its own catalogue. Both have to use the same language, or the
        // label would mix the two, as in "Stil · Follow mood".
        const std::string_view style = player_kit::app_text(language, "autoStyle");
        const gui::WidgetInfo info = player_kit::describe_control(
            PlayerControl::StyleNotch, player_kit::app_catalogue(language), {.texts = {style}});
        EXPECT_EQ(info.label, label);
    }
}

// Takes one control through each step of the lookup: "tempo" is in the German table and gives
// "Takt", "gain" is only in the English one and gives "Output", and "take" is in neither, so the
// key itself becomes the label.
TEST(ControlDescriptions, MissingKeysFallBackToEnglishThenToTheKey) {
    // A German table that lacks "gain" and an English one that lacks "take".
    static constexpr std::array<dravo::TextEntry, 2> english{{{"gain", "Output"}, {"tempo", "Tempo"}}};
    static constexpr std::array<dravo::TextEntry, 1> german_rows{{{"tempo", "Takt"}}};
    static const std::array<dravo::LanguageTable, 1> tables{{{dravo::Language::German, german_rows}}};
    const dravo::TextCatalog catalog{english, tables, dravo::Language::German, nullptr};
    EXPECT_EQ(player_kit::describe_control(PlayerControl::OutputLevel, catalog, {}).label, "Output");
    EXPECT_EQ(player_kit::describe_control(PlayerControl::Tempo, catalog, {.number = 90}).label, "Takt 90");
    EXPECT_EQ(player_kit::describe_control(PlayerControl::NextTake, catalog, {}).label, "take");
}

// The first half clicks the button while it is busy and expects no event. The second clears the
// flag and clicks again, which shows that the busy state, and not a missed position, held the
// first click back.
TEST(ControlDescriptions, OpenPlugInWhileLoadingIsDisabledAndNeverClicks) {
    const dravo::TextCatalog catalog = player_kit::app_catalogue(dravo::Language::English);
    bool busy = true;
    gui::testing::UiHarness h;
    // The closure reads busy by reference, so changing the variable later alters the next frame
    // without installing a new UI.
    h.set_ui([&](gui::Ui& ui) {
        // The same facts go to the interaction and to the description, so what can be clicked and
        // what is reported as enabled cannot drift apart.
        const ControlFacts facts{.busy = busy};
        const gui::Response r = player_kit::interact_control(ui, {{10, 10}, {110, 40}}, ui.id().with("native-editor"),
                                                             gui::Sense::click_only(), PlayerControl::NativeEditor, facts);
        player_kit::publish_description(ui, r, PlayerControl::NativeEditor, catalog, facts);
    });
    // The button has to have been laid out once before the pointer can land on it. The point (50,
    // 25) lies inside its rectangle, 10 to 110 across and 10 to 40 down.
    h.frame();
    h.move(50, 25).press().release();
    h.run_until_idle();
    ASSERT_EQ(h.a11y().nodes.size(), 1u);
    EXPECT_FALSE(h.a11y().nodes[0].info.enabled);
    EXPECT_EQ(h.a11y().nodes[0].info.label, "Open plug-in");
    EXPECT_TRUE(h.a11y().events.empty());

    busy = false;
    // Runs one frame with the button enabled before the press arrives, so the click does not meet
    // the disabled state of the previous frame.
    h.frame();
    h.move(50, 26).press().release();
    std::vector<gui::AccessEvent> events;
    // The harness shows the events of its latest frame, so they are gathered frame by frame. Four
    // frames also leave time for a second, unwanted event to show up.
    for (int i = 0; i < 4; ++i) {
        h.frame();
        events.insert(events.end(), h.a11y().events.begin(), h.a11y().events.end());
    }
    // Exactly one event: the click must not be repeated in a later frame, nor be joined by a
    // separate focus event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, gui::AccessEventKind::Clicked);
    EXPECT_TRUE(events[0].info.enabled);
}

// One output event per control and pass, the first that applies of click, double click, triple
// click, gained focus and changed value; the description travels with it.
TEST(ControlDescriptions, OutputEventsTakeClickDoubleTripleFocusChangeInThatOrder) {
    using K = gui::AccessEventKind;
    struct Flags {
        bool click, dbl, triple, focus, change;
        std::optional<K> event;
    };
    // Each row clears one more flag from the front and leaves all later ones set, so every kind
    // has to win against everything ranked below it. In the third row, for example, the triple
    // click is chosen although focus and change are set too. The last row has no flag and must
    // produce no event.
    const std::vector<Flags> table{
        {true, true, true, true, true, K::Clicked},       {false, true, true, true, true, K::DoubleClicked},
        {false, false, true, true, true, K::TripleClicked}, {false, false, false, true, true, K::FocusGained},
        {false, false, false, false, true, K::ValueChanged}, {false, false, false, false, false, std::nullopt},
    };
    const dravo::TextCatalog catalog = player_kit::app_catalogue(dravo::Language::English);
    for (const Flags& f : table) {
        // Every row starts with a new harness, so focus or events from the row before cannot count
        // towards it.
        gui::testing::UiHarness h;
        h.run([&](gui::Ui& ui) {
            // No pointer input is sent; the response is taken as it comes and its flags are then
            // overwritten by hand. That allows combinations which real input would hardly deliver
            // in one frame.
            gui::Response r = player_kit::interact_control(ui, {{10, 10}, {110, 40}}, ui.id().with("gain"),
                                                           gui::Sense::click_only(), PlayerControl::OutputLevel, {});
            r.clicked[0] = f.click;
            r.double_clicked[0] = f.dbl;
            r.triple_clicked[0] = f.triple;
            r.gained_focus = f.focus;
            r.changed = f.change;
            // The value is given only here and not to interact_control, so the 0.5 found in the
            // event below must have come from the published description.
            player_kit::publish_description(ui, r, PlayerControl::OutputLevel, catalog, {.value = 0.5});
        });
        if (!f.event) {
            EXPECT_TRUE(h.a11y().events.empty());
            continue;
        }
        ASSERT_EQ(h.a11y().events.size(), 1u);
        EXPECT_EQ(h.a11y().events[0].kind, *f.event);
        EXPECT_EQ(h.a11y().events[0].info.label, "Output");
        EXPECT_EQ(h.a11y().events[0].info.value, 0.5);
    }
}

}  // namespace
