/*
 * Gathers the model, the gui context and a caller-supplied position into one PlayerView for the
 * chrome to draw. The status line is reduced to a catalogue key, which is translated later with
 * the catalogue stored beside it.
 */
#include "player_kit/chrome/player_view.hpp"

#include "dravo/i18n/language_choice.hpp"
#include "player_kit/app/app_actions.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace player_kit {

// Checks run from most to least urgent, and the first match is returned. An insert with nothing to
// report falls through to the model's own notice and states.
std::string_view player_status_key(const AppModel& model) {
    if (model.insert) {
        if (model.insert->busy) return "vstFind";
        if (model.insert->problem) return "vstRelink";
        if (model.insert->notice_key) return *model.insert->notice_key;
    }
    if (model.notice) return *model.notice;
    if (app_model_busy(model) || file_job_running(model)) return "thinking";
    if (model.device_failed) return "device";
    if (model.output && model.output->live.load() != 0) return "live";
    return "idle";
}

PlayerView build_player_view(const AppModel& model, const gui::Context& ctx, double position_beats) {
    PlayerView v;
    v.preset = model.session.preset;
    v.identity = model.identity;
    v.catalogue = app_catalogue(dravo::or_english(dravo::active_language(ctx)));
    v.insert = model.insert;
    v.status_key = player_status_key(model);
    v.prepared = model.session.prepared;
    // Without an output the position is held at 0, and the peak and live fields keep their
    // defaults.
    v.position_beats = model.output ? position_beats : 0.0;
    if (model.output) {
        v.output_peak = model.output->peak.load();
        v.live = model.output->live.load() != 0;
    }
    v.busy = app_model_busy(model);
    v.embedded = model.embedded;
    v.follow_host = model.follow && model.follow->load() != 0;
    v.device_failed = model.device_failed;
    v.dark = ctx.style()->visuals.dark_mode;
    return v;
}

}  // namespace player_kit
