// What the display and its score roll share: their colours and the pending beat selection as
// the roll and the model's tag 9 carry it.
//
//   slot = selection_action({true, first, end});
//   show_score_roll(ui, rect, view, *view.score, pack_selection(selection), slot);
#pragma once

#include <cstdint>

#include "gui/color.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

inline constexpr gui::Color32 kDisplayAmber = gui::Color32::from_rgb(0xFF, 0xB4, 0x4B);
inline constexpr gui::Color32 kDisplayMint = gui::Color32::from_rgb(0x7C, 0xF4, 0xBE);
inline constexpr gui::Color32 kDisplayCream = gui::Color32::from_rgb(0xF4, 0xE6, 0xC7);

// The pending selection as the roll takes it: present in bit 0, first beat in bits 16–31, end
// beat in bits 32–47.
constexpr std::uint64_t pack_selection(const BeatSelection& s) {
    return (s.active ? 1u : 0u) | (std::uint64_t{s.first} << 16) | (std::uint64_t{s.end} << 32);
}
constexpr BeatSelection unpack_selection(std::uint64_t word) {
    return {(word & 1) != 0, std::uint16_t(word >> 16), std::uint16_t(word >> 32)};
}

// Tag 9 as the model reads it: the packed selection word in the payload's first eight bytes.
inline PlayerAction selection_action(const BeatSelection& s) {
    std::array<std::uint8_t, 15> payload{};
    const std::uint64_t word = pack_selection(s);
    for (std::size_t i = 0; i < 8; ++i) payload[i] = std::uint8_t(word >> (8 * i));
    return make_action(AppAction::SetSelection, payload);
}

}  // namespace player_kit
