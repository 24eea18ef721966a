// The xkb objects behind a KeyboardMap, shared by the decoder and the window that loads the
// server's keymap.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include "player_kit/vst/x11/child_window.hpp"

namespace player_kit::vst::x11 {

struct KeyboardMap::Parts {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;

    Parts() = default;
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;
    ~Parts() {
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }
};

}  // namespace player_kit::vst::x11
