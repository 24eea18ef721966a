/*
 * Fills a repaint slot with a callback that owns the moved-in handle and requests a repaint
 * through it.
 */
#include "player_kit/surface/setup.hpp"

#include <utility>

namespace player_kit {

void install_repaint_notifier(support::RepaintSlot& slot, gui::RepaintHandle handle) {
    support::install_repaint_notifier(slot, [handle = std::move(handle)] { handle.request(); });
}

}  // namespace player_kit
