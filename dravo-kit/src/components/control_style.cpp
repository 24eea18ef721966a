/*
 * Keeps the chosen control style as a byte in context memory and gives controls shared helpers for
 * rounding, eased transitions and spent activation keys.
 */
#include "dravo/components/control_style.hpp"

#include "dravo/animation/animation.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"

namespace dravo {

gui::Id control_style_id() { return gui::Id::from("dravo-control-style"); }

ControlStyle control_style(const gui::Context& ctx) {
    const auto stored = ctx.memory().get_temp<std::uint8_t>(control_style_id());
    // A missing or unknown byte reads as Raised, so a context with no stored choice gets raised
    // controls.
    return stored && *stored == std::uint8_t(ControlStyle::Flat) ? ControlStyle::Flat : ControlStyle::Raised;
}

void set_control_style(gui::Context& ctx, ControlStyle style) {
    ctx.memory().insert_temp(control_style_id(), std::uint8_t(style));
}

bool rounding_on(const gui::Style& style) { return !style.visuals.window_corner_radius.is_zero(); }

float kit_transition(gui::Context& ctx, gui::Id id, float seconds, float target, const Theme& theme) {
    return animate_value(seconds, Easing::EaseOutCubic, ctx, id, target, theme.reduced_motion, false).value;
}

// Takes Space and Enter out of the input once they have activated the focused control, so code
// running later in the frame does not act on them again.
void consume_activation_keys(gui::Context& ctx, const gui::Response& response) {
    gui::InteractionHub& hub = ctx.interaction();
    if (!hub.window_focused() || !hub.has_focus(response.id) || !activated(response)) return;
    const gui::Modifiers mods = hub.modifiers();
    hub.count_and_consume_key(mods, gui::Key::Space);
    hub.count_and_consume_key(mods, gui::Key::Enter);
}

}  // namespace dravo
