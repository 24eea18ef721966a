#include "player_kit/app/player_view.hpp"

#include "player_kit/app/app_actions.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace player_kit {

std::string_view player_status_key(const AppModel& model, const PlayerViewInputs& inputs) {
    if (inputs.insert) {
        if (inputs.insert->busy) return "vstFind";
        if (inputs.insert_relink) return "vstRelink";
        if (inputs.insert->notice_key) return *inputs.insert->notice_key;
    }
    if (model.notice) return *model.notice;
    if (app_model_busy(model) || file_job_running(model)) return "thinking";
    if (model.device_failed) return "device";
    if (model.output->live.load() != 0) return "live";
    return "idle";
}

PlayerView build_player_view(const AppModel& model, const PlayerViewInputs& inputs) {
    PlayerView view;
    view.preset = kAppChartPreset;
    view.identity = model.identity;
    const std::uint32_t rgb = model.identity.accent_rgb;
    view.accent = {static_cast<std::uint8_t>(rgb & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                   static_cast<std::uint8_t>((rgb >> 16) & 0xFF)};
    view.language = dravo::or_english(inputs.language);
    view.catalogue = app_catalogue(view.language);
    view.insert = inputs.insert;
    view.status_key = player_status_key(model, inputs);
    view.score = model.session.prepared;
    // The output does not report a position yet; the first beat stands for it.
    view.position_beats = 0.0;
    view.output_peak = model.output->peak.load();
    const float host_tempo = model.output->host_tempo.load();
    if (model.embedded && host_tempo > 0.0f) view.host_tempo = host_tempo;
    view.live = model.output->live.load() != 0;
    view.busy = app_model_busy(model) || file_job_running(model);
    view.follow_host = model.follow && model.follow->load() != 0;
    view.device_failed = model.device_failed;
    view.dark_theme = inputs.dark_mode;
    view.embedded = model.embedded;
    return view;
}

}  // namespace player_kit
