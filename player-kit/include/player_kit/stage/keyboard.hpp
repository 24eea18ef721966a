// The keys part's stage: four octaves of piano, C2 (36) to C6 (84), 29 white and 20 black keys.
// Keys the take sounds at the cursor are drawn pressed and lit; the key under the pointer becomes
// the selected note (string 0, hold 620 ms). The keyboard sends nothing itself.
//
//   const KeyboardGeometry g = build_keyboard_geometry(rect);
//   if (auto n = keyboard_hit(g, effort, {x, y})) contact.selected = *n;
#pragma once

#include <cstdint>
#include <optional>

#include "gui/geometry.hpp"
#include "gui/painter.hpp"
#include "player_kit/stage/contact.hpp"
#include "player_kit/stage/event_search.hpp"

namespace player_kit {

inline constexpr int kWhiteKeys = 29;
inline constexpr int kBlackKeySlots = 28;  // seven per octave, two of them (after E and B) empty
inline constexpr std::uint16_t kKeyboardHoldMs = 620;
inline constexpr gui::Color32 kSecondMark = gui::Color32::from_rgb(0x72, 0xE0, 0xBB);

struct KeyboardGeometry {
    float left = 0, right = 0, top = 0, bottom = 0;
    float cover_bottom = 0;
    float keys_top = 0, keys_bottom = 0;
    float pitch = 0;  // white key pitch

    float key_height() const { return keys_bottom - keys_top; }
    gui::Rect white_key(int k) const;
    gui::Rect black_key(int slot) const;  // the slot must hold a key
};

std::uint8_t white_key_note(int k);
// None for the slots after E and B.
std::optional<std::uint8_t> black_key_note(int slot);

KeyboardGeometry build_keyboard_geometry(gui::Rect rect);
// White keys first, then black, so a black key wins over the white key beneath it.
std::optional<StageNote> keyboard_hit(const KeyboardGeometry& keys, float effort, gui::Vec2 p);

void paint_stage_keyboard(const gui::Painter& painter, gui::Rect rect, const StageFrame& frame, StageContact& contact);

}  // namespace player_kit
