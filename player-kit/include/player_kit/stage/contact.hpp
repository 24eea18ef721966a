// The stage's pointer contact and its handler. Each frame the handler fills the contact record,
// lets the role's painter (keyboard, neck or drum kit) draw and choose a note, and turns a new
// choice into exactly one audition: a press sounds once, a glide sounds each new note once,
// holding still sounds nothing more. With keyboard focus, Enter auditions what the take sounds at
// the cursor.
//
//   if (auto event = show_stage_action(ui, stage, frame, catalog, ui.id().with("player-contact")))
//       queue(stage_audition_note(*event));  // the panel's audition action (code 7)
#pragma once

#include <cstdint>
#include <optional>

#include "dravo/i18n/catalog.hpp"
#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/ui.hpp"
#include "player/stream/audition_stream.hpp"
#include "player_kit/stage/event_search.hpp"
#include "sync/channel/audition_ring.hpp"

namespace player_kit {

// A note to audition; when has_note is 0 every other field is 0.
struct StageNote {
    std::uint8_t has_note = 0;
    std::uint16_t hold_ms = 0;
    std::uint8_t note = 0;
    std::uint8_t string = 0;
    std::uint8_t velocity = 0;
    bool operator==(const StageNote&) const = default;
};

// Written by the handler before the painter runs; the painter overwrites `selected`.
struct StageContact {
    std::int32_t pressed = 0;  // 1 while the pointer is inside the stage, held or hovering
    float x = 0.0f;
    float y = 0.0f;
    StageNote selected{};
    StageNote sounding{};  // the last audition
    float strike = 0.0f;  // 1 at the audition, 0 after 0.18 s
    bool operator==(const StageContact&) const = default;
};

inline constexpr double kStrikeSeconds = 0.18;
inline constexpr std::uint16_t kEnterHoldMs = 500;

// clamp(1 − elapsed / 0.18, 0, 1); 0 for a non-finite elapsed time.
float stage_strike_level(double elapsed_seconds);

// What the last-contact memory says at `now`: the note last sounded and its strike level (pressed,
// x, y and the selection left empty).
StageContact recall_stage_contact(const gui::Context& ctx, gui::Id identity, double now);

sync_core::AuditionEvent stage_audition_event(const StageNote& note);
player::stream::AuditionNote stage_audition_note(sync_core::AuditionEvent event);

// Draws the stage and returns the frame's audition, if any.
std::optional<sync_core::AuditionEvent> show_stage_action(gui::Ui& ui, gui::Rect stage, const StageFrame& frame,
                                                          const dravo::TextCatalog& catalog, gui::Id identity);

}  // namespace player_kit
