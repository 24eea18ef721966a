/*
 * Turns the app model into a PlayerView, a plain snapshot for drawing. Values that need the gui
 * context or the session clock are gathered first by player_view_inputs, so build_player_view
 * works from the model and those inputs alone. Shared output values are loaded once into the view.
 */
#include "player_kit/app/player_view.hpp"

#include "dravo/i18n/language_choice.hpp"
#include "gui/style.hpp"
#include "player_kit/app/app_actions.hpp"

namespace player_kit {

// The first match wins: insert states, then the model's notice, then work in progress, a failed
// device and live output. A notice therefore hides "thinking" even while a job is running.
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

PlayerViewInputs player_view_inputs(const gui::Context& ctx, const AppModel& model) {
    return {dravo::active_language(ctx), ctx.style()->visuals.dark_mode,
            player::session::session_position_beats(model.session)};
}

void set_view_identity(PlayerView& view, const ProductIdentity& identity) {
    view.identity = identity;
    const std::uint32_t rgb = identity.accent_rgb;
    // The lowest byte is passed first: 0x123456 gives 0x56, 0x34 and 0x12 as red, green and blue.
    view.accent = gui::Color32::from_rgb(static_cast<std::uint8_t>(rgb & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                                         static_cast<std::uint8_t>((rgb >> 16) & 0xFF));
}

PlayerView build_player_view(const AppModel& model, const PlayerViewInputs& inputs) {
    PlayerView view;
    view.preset = kAppChartPreset;
    set_view_identity(view, model.identity);
    view.language = dravo::or_english(inputs.language);
    view.catalogue = app_catalogue(view.language);
    view.insert = model.insert;
    view.status_key = player_status_key(model);
    view.score = model.session.prepared;
    view.position_beats = inputs.position_beats;
    if (model.output) {
        view.output_peak = model.output->peak.load();
        view.live = model.output->live.load() != 0;
        const float host_tempo = model.output->host_tempo.load();
        // A tempo of zero or below, or NaN, fails this test and leaves the view's host tempo
        // unset, as does running standalone.
        if (model.embedded && host_tempo > 0.0f) view.host_tempo = host_tempo;
    }
    view.busy = app_model_busy(model) || file_job_running(model);
    // A model without a follow flag counts as not following.
    view.follow_host = model.follow && model.follow->load() != 0;
    view.device_failed = model.device_failed;
    view.dark_theme = inputs.dark_mode;
    view.embedded = model.embedded;
    return view;
}

}  // namespace player_kit
