#include <array>

#include "dravo_studio/controls/controls.hpp"
#include "gui/interaction.hpp"

namespace dravo_studio {

float keyboard_adjust_step(gui::Ui& ui, const gui::Response& response) {
    gui::InteractionHub& hub = ui.ctx().interaction();
    if (hub.focused() != response.id) return 0.0f;
    // The arrows adjust the value; Tab and Escape still move or release the focus.
    hub.set_focus_lock_filter(response.id, {.tab = false, .escape = false, .horizontal_arrows = true,
                                            .vertical_arrows = true});
    const gui::Modifiers held = hub.modifiers();
    if (held.alt || held.ctrl) return 0.0f;
    const float s = held.shift ? 0.002f : 0.01f;
    struct AdjustKey {
        gui::Key key;
        float delta;
    };
    const std::array<AdjustKey, 8> keys{{{gui::Key::ArrowUp, s},
                                         {gui::Key::ArrowRight, s},
                                         {gui::Key::ArrowDown, -s},
                                         {gui::Key::ArrowLeft, -s},
                                         {gui::Key::PageUp, 0.05f},
                                         {gui::Key::PageDown, -0.05f},
                                         {gui::Key::Home, -1.0f},
                                         {gui::Key::End, 1.0f}}};
    const gui::Modifiers pattern{.shift = held.shift};
    // Arrows never move the focus in this toolkit, so there is no focus move of theirs to cancel.
    for (const AdjustKey& k : keys)
        if (hub.consume_key(pattern, k.key)) return k.delta;
    return 0.0f;
}

}  // namespace dravo_studio
