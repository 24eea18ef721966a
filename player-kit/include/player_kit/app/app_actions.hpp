// The model's dispatcher: every user command arrives as one action per frame, collected while
// drawing and executed here after it, so drawing never touches the engine.
//
//   apply_app_action(model, frame, make_action(AppAction::Undo));
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "player_kit/app/app_model.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

// What the frame's toolkit knows that an action needs, and the services still to come.
struct ActionFrame {
    bool gesture_held = false;  // a continuous gesture (a drag) is in progress this frame
    bool dark_mode = true;      // the toolkit's current theme
    std::function<void(bool dark)> apply_theme_palette;
    std::function<void(std::uint8_t language)> store_language_selection;
};

// Actions are enabled while nothing is in flight.
bool actions_enabled(const AppModel& model);
bool file_job_running(const AppModel& model);

void apply_app_action(AppModel& model, const ActionFrame& frame, const PlayerAction& action);
// Starts the file job unless one runs (or, for all but opening, while an edit is in flight).
// `insert_state` is saved with the document; `insert` renders a WAV export through a separate
// instance of the hosted insert.
void start_file_action(AppModel& model, FileAction action,
                       std::optional<player::session::InsertState> insert_state = std::nullopt,
                       InsertFactory insert = {});

// Keyboard shortcuts of this frame, tested in order; a later match replaces an earlier one.
struct ShortcutKeys {
    bool ctrl = false;
    bool shift = false;
    bool z = false;
    bool s = false;
    bool o = false;
};
PlayerAction shortcut_action(const AppModel& model, const ShortcutKeys& keys);

// The per-frame dispatch after drawing: the pending-choice slot carries an offered action across
// discarded passes, a queued action wins over an offered one, actions are dropped while an open
// awaits the engine, and the codes the application object handles are returned to it.
PlayerAction dispatch_frame_action(AppModel& model, const ActionFrame& frame, bool first_pass, bool will_discard,
                                   PlayerAction offered);

}  // namespace player_kit
