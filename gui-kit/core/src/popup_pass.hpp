// The end-of-pass side of popups. Private to gui-kit.
#pragma once

namespace gui {

class Context;

// Closes the viewport's open popup when this pass's clicks close it (its close behaviour).
void close_popups_on_clicks(Context& ctx);

}  // namespace gui
