#include "player_kit/vst/embedded_player.hpp"

#include <algorithm>
#include <cmath>

#include "dravo/i18n/language_choice.hpp"
#include "gui/button.hpp"
#include "gui/interaction.hpp"
#include "gui/label.hpp"
#include "player_kit/app/app_actions.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace player_kit::vst {

// Until the player's panels join the editor, it shows the transport and the output level: the
// play button and the Volume bar a host's automation follows.
void draw_embedded_player(AppModel& model, gui::Ui& ui) {
    const dravo::Language language = dravo::or_english(dravo::active_language(ui.ctx()));
    const gui::Rect area = ui.max_rect();
    const gui::Vec2 origin = area.min + gui::Vec2{kEmbeddedMargin, kEmbeddedMargin};

    ActionFrame frame;
    frame.dark_mode = model.dark_theme;

    gui::Ui play_row = ui.child(gui::Rect::from_min_size(origin, kEmbeddedPlaySize), "play");
    const bool live = model.output->live.load(std::memory_order_relaxed) != 0;
    if (gui::button(play_row, gui::Id::from("player-editor-play"), app_text(language, live ? "stop" : "play"),
                    {.selected = live, .fill_width = true})
            .clicked_primary())
        apply_app_action(model, frame, make_action(AppAction::PlayStop));

    const gui::Rect bar = gui::Rect::from_min_size(origin + gui::Vec2{0.0f, kEmbeddedPlaySize.y + kEmbeddedMargin},
                                                   kEmbeddedVolumeSize);
    const gui::Response volume = gui::interact(ui, bar, gui::Id::from("player-editor-volume"), gui::Sense::click_and_drag());
    if ((volume.dragged || volume.clicked_primary() || volume.pointer_down_on) && volume.interact_pointer_pos) {
        const float level = std::clamp((volume.interact_pointer_pos->x - bar.min.x) / bar.width(), 0.0f, 1.0f);
        if (level != model.document.level) {
            model.view.level = level;
            frame.gesture_held = volume.dragged;
            apply_app_action(model, frame, make_action(AppAction::CommitLevel));
        }
    }
    const auto& visuals = ui.ctx().style()->visuals;
    ui.painter().rect_filled(bar, {}, visuals.extreme_bg_color);
    const float shown = std::isfinite(model.document.level) ? std::clamp(model.document.level, 0.0f, 1.0f) : 0.0f;
    ui.painter().rect_filled(gui::Rect{bar.min, {bar.min.x + bar.width() * shown, bar.max.y}}, {},
                             visuals.selection.bg_fill);
}

}  // namespace player_kit::vst
