// Wiring the toolkit's repaint into the shared slot that workers use to wake the window.
#pragma once

#include "gui/repaint.hpp"
#include "support/repaint_slot.hpp"

namespace player_kit {

// Installs a notifier that owns `handle` and asks the toolkit for a repaint; replaces an older
// one. A poisoned slot keeps what it had and the handle is released.
void install_repaint_notifier(support::RepaintSlot& slot, gui::RepaintHandle handle);

}  // namespace player_kit
