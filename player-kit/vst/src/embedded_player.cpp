#include "player_kit/vst/embedded_player.hpp"

#include "gui/interaction.hpp"
#include "player_kit/app/app_actions.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/panel/transport.hpp"

namespace player_kit::vst {

gui::Rect embedded_strip_rect(gui::Rect screen) {
    return {screen.min, {screen.max.x, screen.min.y + kEmbeddedStripHeight}};
}

void draw_embedded_player(AppModel& model, gui::Ui& ui) {
    gui::Context& ctx = ui.ctx();
    // The host's transport gives no position to the view yet; the first beat stands for it.
    const PlayerView view = build_player_view(model, player_view_inputs(ctx, 0.0));
    PlayerAction offered;
    show_transport_strip(ui, embedded_strip_rect(ui.max_rect()), view, model.view, offered);
    ActionFrame frame;
    frame.dark_mode = model.dark_theme;
    frame.gesture_held = ctx.interaction().pointer().button_down(gui::PointerButton::Primary);
    // What comes back is the window's to handle (files, dialogs); the editor has none of those yet.
    (void)dispatch_frame_action(model, frame, /*first_pass=*/true, ctx.input().will_discard(), offered);
}

}  // namespace player_kit::vst
