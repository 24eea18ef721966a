#include "player_kit/vst/embedded_player.hpp"

#include "gui/interaction.hpp"
#include "player_kit/app/app_actions.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/chrome/menu_frames.hpp"
#include "player_kit/panel/player_panel.hpp"

namespace player_kit::vst {

gui::Rect embedded_strip_rect(gui::Rect screen) {
    const gui::Rect area{{screen.min.x, screen.min.y + kInstrumentMenusHeight}, screen.max};
    const InstrumentAreaLayout layout = instrument_area_layout(area.size(), /*embedded=*/true);
    // The cabinet's rails take 14 points a side and its rim one point top and bottom.
    const gui::Rect inner{{area.min.x + 14.0f, area.min.y + 1.0f},
                          {area.min.x + layout.content.x - 14.0f, area.min.y + layout.content.y - 1.0f}};
    return {inner.min, {inner.max.x, inner.min.y + player_header_height(inner.height())}};
}

PlayerView draw_embedded_player(AppModel& model, gui::Ui& ui) {
    gui::Context& ctx = ui.ctx();
    // The plug-in's audio path writes the record the model's session holds, so the editor reads
    // the host's position as the engine mapped it into the take's loop.
    const PlayerView view = build_player_view(model, player_view_inputs(ctx, model));
    show_instrument_menus(ui, model);
    const PlayerAction offered = show_instrument_area(ui, view, model.view);
    ActionFrame frame;
    frame.dark_mode = model.dark_theme;
    frame.gesture_held = ctx.interaction().pointer().button_down(gui::PointerButton::Primary);
    // What comes back is the window's to handle (files, dialogs); the editor has none of those yet.
    (void)dispatch_frame_action(model, frame, /*first_pass=*/true, ctx.input().will_discard(), offered);
    return view;
}

}  // namespace player_kit::vst
