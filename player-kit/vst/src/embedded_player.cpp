#include "player_kit/vst/embedded_player.hpp"

namespace player_kit::vst {

void draw_embedded_player(AppModel&, gui::Ui&) {}

}  // namespace player_kit::vst
