/*
 * Copies a product's identity into the view, unpacking the accent with red in the lowest byte:
 * 0x332211 gives red 0x11, green 0x22, blue 0x33.
 */
#include "player_kit/panel/player_view.hpp"

namespace player_kit {

void set_view_identity(PlayerView& view, const ProductIdentity& identity) {
    view.model_name = identity.display_name;
    view.model_subtitle = identity.model_code;
    view.accent = gui::Color32::from_rgb(std::uint8_t(identity.accent_rgb), std::uint8_t(identity.accent_rgb >> 8),
                                         std::uint8_t(identity.accent_rgb >> 16));
}

}  // namespace player_kit
