/*
 * Maps each player control and its current facts to a widget description (role, label, value,
 * selected state), and runs the matching hit test. describe_control picks the role and builds the
 * label from catalogue words and the caller's texts, with the small helpers above it filling in
 * the fields. control_enabled is the shared rule for availability: describe_control stores its
 * result in the description and interact_control passes it to the hit test, so the two agree on
 * the control's own state. Nothing is kept between calls.
 */
#include "player_kit/panel/descriptions.hpp"

#include <string>

namespace player_kit {
namespace {

using gui::Role;

// Reserves the exact final length first, so the three appends need no second allocation. The
// separator goes in even when one side is empty.
std::string joined(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + kLabelJoin.size() + b.size());
    out.append(a).append(kLabelJoin).append(b);
    return out;
}

// Leaves every field except role and label at its default; the with_ helpers then take the result
// by value and return it, so calls can be nested in one expression.
gui::WidgetInfo info(Role role, std::string label) {
    gui::WidgetInfo out;
    out.role = role;
    out.label = std::move(label);
    return out;
}

gui::WidgetInfo with_selected(gui::WidgetInfo out, bool selected) {
    out.selected = selected;
    return out;
}

// An absent value is passed on as absent, so a slider whose facts carry no number is described
// without one.
gui::WidgetInfo with_value(gui::WidgetInfo out, std::optional<double> value) {
    out.value = value;
    return out;
}

}  // namespace

// Two facts matter here, each to its own group: busy blocks the editor and source buttons, allowed
// gates the bypass, next take and page controls. Every other control is enabled whatever the facts
// say, which is why callers may pass empty facts for those.
bool control_enabled(PlayerControl control, const ControlFacts& facts) {
    switch (control) {
        case PlayerControl::NativeEditor:
        case PlayerControl::VstSource: return !facts.busy;
        case PlayerControl::VstBypass:
        case PlayerControl::NextTake:
        case PlayerControl::RollPage: return facts.allowed;
        default: return true;
    }
}

gui::WidgetInfo describe_control(PlayerControl control, const dravo::TextCatalog& catalog, const ControlFacts& f) {
    // Copies the translation into an owned string, so labels can be joined and moved without
    // depending on the catalogue's storage.
    auto t = [&](std::string_view key) { return std::string(dravo::translate(catalog, key)); };
    // A view into the caller's text, valid only as long as the facts are; the cases below copy it
    // into the label before returning.
    const std::string_view a = f.texts[0];
    gui::WidgetInfo out;
    switch (control) {
        case PlayerControl::SoundLibrary: out = info(Role::ComboBox, joined(t("chooseVoice"), a)); break;
        case PlayerControl::ProgramEncoder: out = with_value(info(Role::Slider, t("chooseVoice")), f.value); break;
        case PlayerControl::ProgramBypass: out = with_selected(info(Role::Checkbox, t("fxBypass")), f.on); break;
        case PlayerControl::NativeEditor: out = info(Role::Button, t("openEffect")); break;
        case PlayerControl::VstSource: out = info(Role::Button, t("chooseVst")); break;
        case PlayerControl::VstBypass: out = with_selected(info(Role::Checkbox, t("fxBypass")), f.on); break;
        case PlayerControl::MenuToggle: out = with_selected(info(Role::Button, std::string(a)), f.on); break;
        // The drum controls put the channel name first and the catalogue word second, the reverse
        // of the sound library's label.
        case PlayerControl::DrumPad: out = info(Role::Button, joined(a, t("press"))); break;
        case PlayerControl::DrumFader: out = with_value(info(Role::Slider, joined(a, t("gain"))), f.value); break;
        case PlayerControl::DrumPan: out = with_value(info(Role::Slider, joined(a, t("pan"))), f.value); break;
        case PlayerControl::DrumSolo: out = with_selected(info(Role::Checkbox, joined(a, t("solo"))), f.on); break;
        case PlayerControl::DrumMute:
            out = with_selected(info(Role::Checkbox, joined(a, t("muteChannel"))), f.on);
            break;
        case PlayerControl::PlayStop:
        case PlayerControl::HostTempo: out = info(Role::Button, std::string(a)); break;
        case PlayerControl::NextTake: out = info(Role::Button, t("take")); break;
        case PlayerControl::TakeLever: out = info(Role::Checkbox, std::string(a)); break;
        // Uses a plain space instead of the label separator, so the number reads as part of the
        // word before it.
        case PlayerControl::Tempo: out = info(Role::DragValue, t("tempo") + " " + std::to_string(f.number)); break;
        case PlayerControl::OutputLevel: out = with_value(info(Role::Slider, t("gain")), f.value); break;
        case PlayerControl::ChartEditor:
            // The label stays empty because the chart's content goes into text; the catalogue word
            // serves only as the hint.
            out = info(Role::TextEdit, std::string());
            out.text = std::string(a);
            out.previous_text = std::string();
            out.hint = t("chords");
            break;
        case PlayerControl::TargetButton: out = info(Role::Button, std::string(a)); break;
        case PlayerControl::BeatRange: out = info(Role::Other, t("choose")); break;
        case PlayerControl::LocateScore: out = info(Role::Button, t("jump")); break;
        // Only the sign counts: -1 gives the previous label, while 0 and 1 both give next.
        case PlayerControl::RollPage: out = info(Role::Button, t(f.number < 0 ? "previous" : "next")); break;
        case PlayerControl::NoteDetail: out = with_selected(info(Role::Checkbox, std::string(a)), f.on); break;
        case PlayerControl::StyleNotch:
            // With no notch text the catalogue word stands on both sides of the separator, so the
            // second half is not left blank.
            out = info(Role::ComboBox, joined(t("notch"), a.empty() ? t("notch") : std::string(a)));
            break;
        case PlayerControl::PhrasingRow: out = with_value(info(Role::Slider, joined(a, f.texts[1])), f.value); break;
        case PlayerControl::MoodDial: out = info(Role::Slider, t("mood")); break;
        case PlayerControl::MoodLamp: out = info(Role::RadioButton, std::string(a)); break;
        case PlayerControl::TechniquePanel: out = info(Role::Slider, t("technique")); break;
        case PlayerControl::TechniqueChoice: out = with_selected(info(Role::RadioButton, std::string(a)), f.on); break;
        // Builds one heading followed by two ranges from five texts: 0, then 1 to 2, then 3 to 4.
        // The separators are added regardless, so an empty text leaves its separator behind.
        case PlayerControl::TouchPad: {
            std::string label;
            label.append(f.texts[0]).append(kGroupGap).append(f.texts[1]).append(kRangeJoin).append(f.texts[2]);
            label.append(kGroupGap).append(f.texts[3]).append(kRangeJoin).append(f.texts[4]);
            out = info(Role::Other, std::move(label));
            break;
        }
        case PlayerControl::StageTouch: out = info(Role::Other, joined(a, f.texts[1])); break;
        case PlayerControl::OptionButton: out = info(Role::RadioButton, std::string(a)); break;
        case PlayerControl::PanelCheck: out = with_selected(info(Role::Checkbox, std::string(a)), f.on); break;
    }
    // Set after the switch because each case replaces the whole description, which would wipe an
    // earlier value.
    out.enabled = control_enabled(control, f);
    return out;
}

// Adds the surrounding ui's enabled state to the control's own rule, so a control in a disabled ui
// does not respond even if its facts allow it.
gui::Response interact_control(gui::Ui& ui, gui::Rect rect, gui::Id id, gui::Sense sense, PlayerControl control,
                               const ControlFacts& facts) {
    return ui.ctx().interaction().interact(rect, ui.clip_rect(), id, sense,
                                           ui.is_enabled() && control_enabled(control, facts));
}

}  // namespace player_kit
