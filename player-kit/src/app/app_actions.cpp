/*
 * Turns the actions offered during a window frame into changes to the app model.
 * dispatch_frame_action settles on at most one action per frame and either hands it back to the
 * caller or passes it to apply_app_action, which works on the view, the document, the history and
 * the output. Settings reach the engine through the session and submit functions, and file actions
 * become a single job held in the model. Outcomes the user should see are left in model.notice.
 */
#include "player_kit/app/app_actions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace player_kit {

namespace session = player::session;
using session::Document;
using session::Settings;

namespace {

// Text made only of white space gives an empty string; " Am | F \n" gives "Am | F".
std::string trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

// Low byte first: 0x34 followed by 0x12 reads as 0x1234. The byte after the given index must lie
// in the payload too.
std::uint16_t u16(const PlayerAction& action, std::size_t at) {
    return static_cast<std::uint16_t>(action.payload[at] | (action.payload[at + 1] << 8));
}

// Changes only the view, so callers follow it with submit_view_settings. The selection is dropped
// along with the chart it was made on.
void apply_chart_text(AppModel& model) {
    session::set_chart_text(model.view.settings, trimmed(model.view.chart_text));
    model.view.selection.active = false;
}

void stop(AppModel& model) {
    *model.follow = 0;
    // An embedded model keeps the follow flag in its document as well, so each change to the
    // shared flag is mirrored there.
    if (model.embedded) model.document.follow = false;
    // Also cancels a start that is still waiting for its chart.
    model.play_when_ready = false;
    model.output->live = 0;
}

void step_history(AppModel& model, bool redo) {
    // An empty list yields nothing, and the step ends without a notice.
    auto restored = pop_history_snapshot(model.history, redo, model.document);
    if (!restored) return;
    if (open_document(model, *restored, std::nullopt)) return;
    // A step the engine refused must not be lost: the document moved to the other list goes
    // back, and the restored one returns to where it was taken from.
    if (redo) {
        model.history.undo.pop_back();
        model.history.redo.push_back(std::move(*restored));
    } else {
        model.history.redo.pop_back();
        model.history.undo.push_back(std::move(*restored));
    }
    model.notice = "failed";
}

}  // namespace

bool file_job_running(const AppModel& model) { return model.file_job.has_value(); }

bool actions_enabled(const AppModel& model) {
    // A model without an insert counts as not busy here.
    const bool insert_busy = model.insert && model.insert->busy;
    return !app_model_busy(model) && !file_job_running(model) && !insert_busy;
}

// Refusals are silent: a second job is never started beside a running one, and only Open may begin
// while the model is busy. Callers that want to tell the user must check first.
void start_file_action(AppModel& model, FileAction action, std::optional<session::InsertState> insert_state,
                       InsertFactory insert) {
    if (file_job_running(model)) return;
    if (action != FileAction::Open && app_model_busy(model)) return;
    TakeExportRequest request;
    request.action = action;
    request.identity = model.identity;
    request.preset = kAppChartPreset;
    // The job works on its own snapshot, so the sound reset below does not touch the open
    // document, nor do later edits reach the job.
    request.document = capture_history_snapshot(model.document);
    // The hosted insert colours an export already; the takes' own sound choices would do so twice.
    if (action == FileAction::ExportWav && model.insert)
        for (auto& take : request.document.takes) take.sound = session::Sound{};
    request.insert_state = std::move(insert_state);
    request.take = model.session.prepared;
    request.insert = std::move(insert);
    auto handle = start_take_export(std::move(request), model.file_dialogs, model.repaint, model.file_seams);
    if (!handle) {
        // The details go to stderr and the window gets only the short notice. No job is stored, so
        // the user can try again.
        std::fprintf(stderr, "file action %u failed: %s\n", static_cast<unsigned>(action), handle.error().c_str());
        model.notice = "failed";
        return;
    }
    model.notice.reset();
    model.file_job.emplace(std::move(*handle));
}

void apply_app_action(AppModel& model, const ActionFrame& frame, const PlayerAction& action) {
    const AppAction code = action.code();
    // Any other action ends a gesture in progress; an edit takes the held state from the frame,
    // before the settings are submitted.
    if (code != AppAction::SettingsEdited) model.gesture = false;
    switch (code) {
        case AppAction::SettingsEdited:
            model.gesture = frame.gesture_held;
            submit_view_settings(model);
            break;
        case AppAction::ChooseStyle: {
            const std::uint8_t index = action.payload[0];
            // An index at or past the count clears the style instead of being cast to a value the
            // enum lacks.
            if (index < arranger::style::kBuiltinStyleCount)
                model.view.settings.style = static_cast<arranger::style::BuiltinStyle>(index);
            else
                model.view.settings.style.reset();
            submit_view_settings(model);
            break;
        }
        case AppAction::NewPerformance:
            if (!open_document(model, session::new_document_from_preset(kAppChartPreset), InsertRequest{}))
                model.notice = "failed";
            break;
        case AppAction::Undo:
        case AppAction::Redo:
            step_history(model, code == AppAction::Redo);
            break;
        case AppAction::OpenGuide:
            model.guide_open = true;
            break;
        case AppAction::Audition: {
            std::uint64_t packed = 0;
            // The first payload byte becomes the lowest: 1, 2 and six zeros pack to 0x0201. The
            // widening before the shift is needed, as a shift by up to 56 does not fit an int.
            for (std::size_t i = 0; i < 8; ++i) packed |= std::uint64_t{action.payload[i]} << (8 * i);
            const bool queued =
                model.session.engine && session::queue_audition_note(*model.session.engine, packed);
            // A missing engine or a refused note is dropped quietly unless the device has failed
            // as well.
            if (!queued && model.device_failed) model.notice = "device";
            break;
        }
        case AppAction::SetSelection:
            // Three 16-bit fields: flags with bit 0 for active, the first beat and the end. The
            // bytes 1 0 4 0 8 0 select from 4 to 8.
            model.view.selection = BeatSelection{(u16(action, 0) & 1) != 0, u16(action, 2), u16(action, 4)};
            break;
        case AppAction::ApplyChart:
            apply_chart_text(model);
            submit_view_settings(model);
            break;
        case AppAction::NewTake: {
            model.notice.reset();
            // With no active selection the command clears the session's own, so the take covers no
            // chosen beats. The view's settings are refreshed only if the session accepts the
            // command.
            session::SessionCommand command = session::ClearSelection{};
            if (model.view.selection.active)
                command = session::SelectBeats{model.view.selection.first, model.view.selection.end};
            if (session::apply_session_command(model.session, command))
                model.view.settings = model.session.current;
            else
                model.notice = "identical";
            break;
        }
        case AppAction::CommitLevel:
            // The snapshot must come before the level changes, or undo would bring back the new
            // level.
            push_history_snapshot(model.history, model.document, true);
            model.document.level = model.view.level;
            // Clamping lets a NaN through, hence the test first: a non-finite level leaves the
            // output as it was, and 1.3 becomes 1.0.
            if (std::isfinite(model.view.level)) model.output->level = std::clamp(model.view.level, 0.0f, 1.0f);
            break;
        case AppAction::PlayStop: {
            if (model.output->live) {
                stop(model);
                break;
            }
            // Reads and clears the waiting start in one step, so a second press finds it here and
            // does not set it again.
            const bool start_pending = std::exchange(model.play_when_ready, false);
            *model.follow = 0;
            if (model.embedded) model.document.follow = false;
            if (model.device_failed && !start_pending) {
                model.notice = "device";
            } else if (start_pending) {
                model.output->live = 0;  // the second press cancels the start that was waiting
            } else if (trimmed(model.view.chart_text) != model.view.settings.chart) {
                // The typed chart differs from the one in the settings, so it is submitted first
                // and the start is left waiting. Spaces at either end don't count as a difference.
                model.play_when_ready = true;
                apply_chart_text(model);
                submit_view_settings(model);
            } else {
                model.output->live = 1;
            }
            break;
        }
        case AppAction::Stop:
            stop(model);
            break;
        case AppAction::ResetSettings:
            set_view_settings(model, session::default_settings_from_preset(kAppChartPreset));
            break;
        case AppAction::SwitchTake: {
            // Any value but zero means the second take.
            const std::uint8_t take = action.payload[0] ? 1 : 0;
            if (take == model.view.take || app_model_busy(model)) break;
            model.view.take = take;
            set_view_settings(model, model.document.takes[take]);
            break;
        }
        case AppAction::CopyTake: {
            if (app_model_busy(model)) break;
            // Taken before the other take is overwritten, so the copy can be undone.
            push_history_snapshot(model.history, model.document, false);
            const std::size_t active = model.document.alternate ? 1 : 0;
            // The xor picks the other of the two takes: with take 0 in view the copy lands in
            // takes[1].
            model.document.takes[model.view.take ^ 1] = model.document.takes[active];
            model.notice = "saved";
            break;
        }
        case AppAction::ChooseLanguage:
            if (frame.store_language_selection) frame.store_language_selection(action.payload[0]);
            if (model.repaint) support::request_repaint(*model.repaint);
            break;
        case AppAction::ToggleTheme:
            // Starts from what the frame shows, not from model.dark_theme, so a press always
            // changes what is on screen.
            model.dark_theme = !frame.dark_mode;
            if (frame.apply_theme_palette) frame.apply_theme_palette(model.dark_theme);
            break;
        case AppAction::OpenFile:
        case AppAction::SaveFile:
        case AppAction::ExportWav:
        case AppAction::ExportMidi: {
            // A save carries the insert state that the last open or new performance asked for.
            std::optional<session::InsertState> state;
            if (code == AppAction::SaveFile && model.pending_insert) state = model.pending_insert->state;
            // The cast needs the file actions to have the same numbers as their app action codes,
            // so renumbering one enum alone would start the wrong job.
            start_file_action(model, static_cast<FileAction>(code), std::move(state));
            break;
        }
        case AppAction::ToggleFollow: {
            const bool follow = *model.follow == 0;
            *model.follow = follow ? 1 : 0;
            if (model.embedded) model.document.follow = follow;
            // Playback stops whether following was switched on or off.
            model.output->live = 0;
            break;
        }
        default:  // 6, 8, 25, the application object's codes and unknown codes: nothing here
            break;
    }
}

// Later tests win: with several keys down, save replaces undo or redo, and open replaces them all.
// Open also skips the enabled test, just as start_file_action lets it run while the model is busy.
PlayerAction shortcut_action(const AppModel& model, const ShortcutKeys& keys) {
    PlayerAction chosen;
    if (!keys.ctrl) return chosen;
    const bool enabled = actions_enabled(model);
    if (keys.shift && keys.z && enabled && !model.history.redo.empty()) chosen = make_action(AppAction::Redo);
    if (!keys.shift && keys.z && enabled && !model.history.undo.empty()) chosen = make_action(AppAction::Undo);
    if (keys.s && enabled) chosen = make_action(AppAction::SaveFile);
    if (keys.o) chosen = make_action(AppAction::OpenFile);
    return chosen;
}

// A frame may be laid out in several passes. The choice is kept in the model across them, so a
// menu item clicked in a pass that is then discarded is still delivered by the last pass, even if
// that pass offers nothing.
PlayerAction dispatch_frame_action(AppModel& model, const ActionFrame& frame, bool first_pass, bool will_discard,
                                   PlayerAction offered) {
    if (first_pass) model.pending_menu_choice = {};
    if (!offered.none()) model.pending_menu_choice = offered;
    if (will_discard) return {};
    // Both slots are emptied whatever happens next. A queued action wins over this frame's choice,
    // which is then lost, and both are dropped while an open is pending.
    const PlayerAction delivered = std::exchange(model.pending_menu_choice, PlayerAction{});
    const PlayerAction queued = std::exchange(model.queued_action, PlayerAction{});
    const PlayerAction action = queued.none() ? delivered : queued;
    if (action.none() || model.pending_open) return {};
    // 24 to 26 (reconnect, the unnamed 25 and the insert commands) belong to the application object.
    if (const auto raw = static_cast<std::uint8_t>(action.code()); raw >= 24 && raw <= 26) return action;
    // With an insert loaded, save and WAV export go back to the caller, because this path has
    // neither the insert's current state nor a factory to give to start_file_action.
    switch (action.code()) {
        case AppAction::SaveFile:
        case AppAction::ExportWav:
            if (model.insert) return action;
            break;
        default:
            break;
    }
    apply_app_action(model, frame, action);
    return {};
}

}  // namespace player_kit
