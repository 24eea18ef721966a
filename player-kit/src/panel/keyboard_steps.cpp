/*
 * Turns arrow-key presses into small steps on a focused control's value or two-axis point, held
 * within 0 to 1. Both nudge functions first claim the arrows for the control, which fails without
 * focus, then consume the presses key by key and report whether any were taken.
 */
#include "player_kit/panel/keyboard_steps.hpp"

#include <algorithm>
#include <cmath>

#include "gui/interaction.hpp"

namespace player_kit {
namespace {

// NaN is tested apart because std::clamp would hand it back unchanged; it becomes 0.
float clamp_unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

float current_step(const gui::InteractionHub& hub) { return hub.modifiers().shift ? kFineArrowStep : kArrowStep; }

// Applies every press of `key` this pass (with the modifiers now held) to `v`; true when any.
bool step_presses(gui::InteractionHub& hub, gui::Key key, float delta, float& v) {
    const int presses = hub.count_and_consume_key(hub.modifiers(), key);
    for (int i = 0; i < presses; ++i) v = clamp_unit(v + delta);
    return presses > 0;
}

}  // namespace

bool claim_arrow_keys(gui::Ui& ui, const gui::Response& response, bool horizontal, bool vertical) {
    gui::InteractionHub& hub = ui.ctx().interaction();
    if (!hub.has_focus(response.id)) return false;
    // The two arrow axes are claimed separately, so a one-axis control leaves up and down
    // unclaimed; Tab and Escape are left out in both cases.
    hub.set_focus_lock_filter(response.id,
                              {.tab = false, .escape = false, .horizontal_arrows = horizontal, .vertical_arrows = vertical});
    return true;
}

bool nudge_value_with_arrows(gui::Ui& ui, const gui::Response& response, float& value) {
    if (!claim_arrow_keys(ui, response, true, false)) return false;
    gui::InteractionHub& hub = ui.ctx().interaction();
    const float s = current_step(hub);
    bool taken = step_presses(hub, gui::Key::ArrowLeft, -s, value);
    taken |= step_presses(hub, gui::Key::ArrowRight, s, value);
    // A press at the end of the range still counts as taken, though the value stays put.
    return taken;
}

bool nudge_pad_with_arrows(gui::Ui& ui, const gui::Response& response, gui::Vec2& point) {
    if (!claim_arrow_keys(ui, response, true, true)) return false;
    gui::InteractionHub& hub = ui.ctx().interaction();
    const float s = current_step(hub);
    bool taken = step_presses(hub, gui::Key::ArrowLeft, -s, point.x);
    taken |= step_presses(hub, gui::Key::ArrowRight, s, point.x);
    taken |= step_presses(hub, gui::Key::ArrowUp, s, point.y);
    taken |= step_presses(hub, gui::Key::ArrowDown, -s, point.y);
    return taken;
}

}  // namespace player_kit
