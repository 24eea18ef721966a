/*
 * Draws the menu bar for one frame, reads the matching keyboard shortcuts and leaves at most one
 * action in model.queued_action. show_transport_menu drives it: build_menu_inputs copies what the
 * menus need out of the model, the bar is drawn with those inputs, and a click lands in bar.slot.
 * The slot is read after drawing, and a shortcut pressed in the same frame takes precedence over
 * it.
 */
#include "player_kit/menus/menu_bar.hpp"

#include <algorithm>
#include <cmath>

#include "dravo/i18n/kit_catalogue.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "gui/interaction.hpp"
#include "player_kit/app/app_actions.hpp"
#include "player_kit/chrome/menu_button.hpp"
#include "player_kit/chrome/menu_frames.hpp"
#include "player_kit/panel/sound.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace player_kit {

// Counts whole quarter notes and drops a partial one: 8000 ticks at 480 per quarter give 16. A
// missing score or a zero resolution gives 0, which also avoids the division by zero, and the
// count is capped at 65535 to fit the return type.
std::uint16_t prepared_beat_count(const player::parts::SharedScore& score) {
    if (!score || score->ticks_per_quarter == 0) return 0;
    const std::uint64_t beats = score->length_ticks / score->ticks_per_quarter;
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(beats, 65535));
}

// Takes one snapshot, so all menus drawn from it agree with each other even if the output's live
// flag changes meanwhile.
AppMenuInputs build_menu_inputs(const AppModel& model, const gui::Context& ctx) {
    AppMenuInputs in;
    in.catalogue = app_catalogue(dravo::or_english(dravo::active_language(ctx)));
    in.insert = model.insert;
    in.style = model.view.settings.style;
    in.take = model.view.take;
    in.embedded = model.embedded;
    in.follow = model.document.follow;
    in.live = model.output && model.output->live.load() != 0;
    in.actions_enabled = actions_enabled(model);
    // Undo and redo need both a non-empty history and enabled actions; the edit menu relies on
    // this and does not test actions_enabled again for them.
    in.undo_available = in.actions_enabled && !model.history.undo.empty();
    in.redo_available = in.actions_enabled && !model.history.redo.empty();
    in.selection = model.view.selection;
    in.beat_count = prepared_beat_count(model.session.prepared);
    // For 16 beats this gives 14 to 16. Below two beats the start is held at 0, since the
    // subtraction would wrap round to a huge unsigned value.
    const std::uint16_t first = in.beat_count >= 2 ? static_cast<std::uint16_t>(in.beat_count - 2) : 0;
    in.last_two = BeatSelection{true, first, in.beat_count};
    return in;
}

// The optional style hook runs first so that it affects everything drawn after it. All menus write
// to the same bar.slot.
void show_app_menu_bar(gui::Ui& ui, AppMenuBar& bar) {
    if (bar.style) bar.style(ui);
    const AppMenuInputs& in = bar.inputs;
    PlayerAction& slot = bar.slot;
    const dravo::Language lang = menu_language(in);
    dravo::menu_bar(ui, [&](gui::Ui& row) {
        app_menu_button(row, dravo::lookup_kit_text(lang, "menu.file"),
                        [&](gui::Ui& m, const dravo::MenuContext& mc) { show_file_menu(m, mc, in, slot); });
        app_menu_button(row, dravo::lookup_kit_text(lang, "menu.edit"),
                        [&](gui::Ui& m, const dravo::MenuContext& mc) { show_edit_menu(m, mc, in, slot); });
        app_menu_button(row, dravo::translate(in.catalogue, "session"),
                        [&](gui::Ui& m, const dravo::MenuContext& mc) { show_performance_menu(m, mc, in, slot); });
        show_settings_menu(row, in, slot);
        app_menu_button(row, dravo::lookup_kit_text(lang, "menu.help"),
                        [&](gui::Ui& m, const dravo::MenuContext& mc) { show_help_menu(m, mc, in, slot); });
        // The program plays the guitar part, so the sound page the bar opens is the guitar's.
        sound_panel_menu_toggle(row, player::session::PartRole::Guitar, in.catalogue);
    });
}

namespace {

// Redo is tested before undo and consumes its keys, so Ctrl+Shift+Z never also reads as Ctrl+Z.
PlayerAction shortcut_choice(gui::Context& ctx, const AppModel& model) {
    // Pairs the keys to look for with the same keys as flags, which is the form shortcut_action
    // expects. The two must be kept in step.
    struct Shortcut {
        std::uint8_t kind;
        gui::KeyboardShortcut keys;
        ShortcutKeys as;
    };
    const Shortcut shortcuts[] = {
        {dravo::kRedoCommand, {gui::Modifiers{false, true, true}, gui::Key::Z}, {.ctrl = true, .shift = true, .z = true}},
        {dravo::kUndoCommand, {gui::Modifiers::ctrl_only(), gui::Key::Z}, {.ctrl = true, .z = true}},
        {static_cast<std::uint8_t>(AppAction::SaveFile), {gui::Modifiers::ctrl_only(), gui::Key::S}, {.ctrl = true, .s = true}},
        {static_cast<std::uint8_t>(AppAction::OpenFile), {gui::Modifiers::ctrl_only(), gui::Key::O}, {.ctrl = true, .o = true}},
    };
    PlayerAction chosen;
    for (const Shortcut& s : shortcuts) {
        // The loop does not stop at a match, so each shortcut's keys are consumed even if the
        // model offers no action for them. If two give an action in one frame, the later in the
        // table wins.
        if (!dravo::consume_command_shortcut(ctx, s.kind, s.keys)) continue;
        const PlayerAction a = shortcut_action(model, s.as);
        if (!a.none()) chosen = a;
    }
    return chosen;
}

}  // namespace

void show_transport_menu(gui::Ui& ui, AppModel& model) {
    gui::Context& ctx = ui.ctx();
    AppMenuBar bar;
    bar.inputs = build_menu_inputs(model, ctx);
    show_menu_bar_scope(ui, bar);
    PlayerAction chosen = bar.slot;
    // With a focused widget the keys belong to it, so Ctrl+Z in a text field does not undo in the
    // player. The open guide also switches the shortcuts off.
    if (!ctx.interaction().focused() && !model.guide_open) {
        const PlayerAction key = shortcut_choice(ctx, model);
        if (!key.none()) chosen = key;
    }
    // When nothing was chosen, an action queued earlier is left in place.
    if (!chosen.none()) model.queued_action = chosen;
}

}  // namespace player_kit
