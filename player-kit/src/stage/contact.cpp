/*
 * Runs the playable stage of an instrument for one frame and returns an audition event when a note
 * should sound. show_stage_action builds a StageContact from the pointer and the last sounded
 * note, passes it to the painter for the role, and then decides whether a note selected there is
 * new. Two records in gui memory link the frames: the note of the current press, which prevents
 * repeats, and the last note with its time, which feeds the fading strike level.
 */
#include "player_kit/stage/contact.hpp"

#include <algorithm>
#include <cmath>

#include "dravo/animation/animation.hpp"
#include "dravo_studio/controls/controls.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "player_kit/panel/descriptions.hpp"
#include "player_kit/stage/drums.hpp"
#include "player_kit/stage/keyboard.hpp"
#include "player_kit/stage/neck.hpp"
#include "player_kit/stage/stage_lookups.hpp"

namespace player_kit {
namespace {

using gui::Rect;
using gui::Vec2;
using player::session::PartRole;

constexpr gui::Color32 kStageFill = gui::Color32::from_rgb(0x0C, 0x10, 0x12);

// Written whenever a note is sounded, with the input time of that frame. It outlasts the press, so
// the strike level can go on fading after release.
struct LastContact {
    double time = 0.0;
    StageNote note;
};

// The (note, string) sounded during the current press; `held` is false between presses.
struct HeldNote {
    bool held = false;
    std::uint8_t note = 0;
    std::uint8_t string = 0;
};

void paint_role(const gui::Painter& p, Rect inner, const StageFrame& frame, StageContact& contact) {
    switch (frame.role) {
        case PartRole::Keys:
            paint_stage_keyboard(p, inner, frame, contact);
            break;
        case PartRole::Drums: {
            // The drum painter works with its own StageTouch, so the contact is translated on the
            // way in and a hit is copied back afterwards. Without a hit, contact.selected stays as
            // it was.
            StageTouch touch{.pointer_down = contact.pressed == 1,
                             .pointer = {contact.x, contact.y},
                             .glow_present = contact.strike > 0 && contact.sounding.has_note,
                             .glow_note = contact.sounding.note,
                             .glow_level = contact.strike};
            paint_drum_stage(p, inner, frame, touch);
            if (touch.hit) contact.selected = {1, touch.duration_ms, touch.note, touch.string, touch.velocity};
            break;
        }
        case PartRole::Bass:
        case PartRole::Guitar:
            paint_stage_neck(p, inner, frame, contact);
            break;
    }
}

// Pressed notes and the Enter key both pass through here, so either one restarts the strike level
// that the next frame recalls.
sync_core::AuditionEvent remember(gui::Memory& memory, gui::Id last_id, double now, const StageNote& note) {
    memory.insert_temp(last_id, LastContact{now, note});
    return stage_audition_event(note);
}

}  // namespace

// Falls in a straight line from 1 at the contact to 0 after kStrikeSeconds, so halfway through it
// is 0.5. A negative elapsed time gives 1.
float stage_strike_level(double elapsed) {
    if (!std::isfinite(elapsed)) return 0.0f;
    return float(std::clamp(1.0 - elapsed / kStrikeSeconds, 0.0, 1.0));
}

StageContact recall_stage_contact(const gui::Context& ctx, gui::Id identity, double now) {
    StageContact contact;
    if (const auto last = ctx.memory().get_temp<LastContact>(identity.with("last-contact"))) {
        // The note comes back even after its strike level has reached 0, so a reader must check
        // strike as well, as paint_role does for the drums.
        contact.sounding = last->note;
        contact.strike = stage_strike_level(now - last->time);
    }
    return contact;
}

// Packs the note first and then splits it; stage_audition_note joins and then unpacks. The two
// mirror each other and must change together.
sync_core::AuditionEvent stage_audition_event(const StageNote& note) {
    return sync_core::split_audition_note(
        player::stream::pack_audition_note({note.hold_ms, note.note, note.string, note.velocity}));
}

player::stream::AuditionNote stage_audition_note(sync_core::AuditionEvent event) {
    return player::stream::unpack_audition_note(sync_core::join_audition_note(event));
}

std::optional<sync_core::AuditionEvent> show_stage_action(gui::Ui& ui, Rect stage, const StageFrame& frame,
                                                          const dravo::TextCatalog& catalog, gui::Id identity) {
    if (!stage.is_sane()) return std::nullopt;
    gui::Context& ctx = ui.ctx();
    gui::Memory& memory = ctx.memory();
    gui::InteractionHub& hub = ctx.interaction();
    const gui::Painter& p = ui.painter();
    const double now = ctx.input().time;
    const gui::Id last_id = identity.with("last-contact");

    p.rect_filled(stage, {}, kStageFill);
    const gui::Response r =
        interact_control(ui, stage, identity, gui::Sense::click_and_drag(), PlayerControl::StageTouch, {});
    publish_description(ui, r, PlayerControl::StageTouch, catalog,
                        {.texts = {frame.instrument_label, frame.press_hint}});

    // Held or dragged, the contact follows the held pointer; otherwise the hover position.
    const bool held = r.pointer_down_on || r.dragged;
    const std::optional<Vec2> pointer = held && r.interact_pointer_pos ? r.interact_pointer_pos : hub.pointer().latest;
    StageContact contact = recall_stage_contact(ctx, identity, now);
    if (pointer && stage.contains(*pointer)) {
        // Hovering is enough to set this, so a painter may select a note with no button down. The
        // test of held further down keeps such a note silent.
        contact.pressed = 1;
        contact.x = pointer->x;
        contact.y = pointer->y;
    }

    paint_role(p, stage.shrink(1.0f), frame, contact);

    // Clearing the record on release lets a second press on the same note sound again.
    if (!held) memory.insert_temp(identity, HeldNote{});
    if (r.has_focus) dravo_studio::paint_focus_outline(p, stage, r, frame.accent);
    dravo::animate_value(float(kStrikeSeconds), dravo::Easing::Linear, ctx, identity.with("down"),
                         contact.strike > 0 ? 1.0f : 0.0f, !(contact.strike > 0), false);

    // Enter is consumed last, only if the stage has focus and no modifier is down; otherwise the
    // key stays available to others.
    const bool trigger = r.has_focus && hub.modifiers().is_none() && hub.consume_key(gui::Modifiers::none(), gui::Key::Enter);

    if (contact.selected.has_note && held) {
        const HeldNote was = memory.get_temp<HeldNote>(identity).value_or(HeldNote{});
        // Resting or sliding within one note stays silent, while reaching another note or string
        // sounds it: a drag over 60, 60 and 62 on one string gives two events.
        if (was.held && was.note == contact.selected.note && was.string == contact.selected.string) return std::nullopt;
        memory.insert_temp(identity, HeldNote{true, contact.selected.note, contact.selected.string});
        return remember(memory, last_id, now, contact.selected);
    }
    if (trigger && frame.score) {
        if (const auto* n = find_bench_event(frame))
            return remember(memory, last_id, now, StageNote{1, kEnterHoldMs, n->key, n->lane, n->velocity});
    }
    return std::nullopt;
}

}  // namespace player_kit
