// What the display and its score roll read of the frame's player view, and the display's own
// colours. Field names follow the player view so one can be filled from the other field by field.
//
//   DisplayView v;
//   v.score = score;
//   v.playing = true;
//   show_score_roll(ui, rect, v, *v.score, pack_selection(selection), slot);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dravo/i18n/catalog.hpp"
#include "gui/color.hpp"
#include "player/session/part_role.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

struct DisplayView {
    player::session::PartRole role = player::session::PartRole::Keys;  // of the opening chart preset
    std::string model_name;                                             // the product's display name
    gui::Color32 accent = gui::Color32::from_rgb(92, 200, 255);         // always opaque
    dravo::TextCatalog catalog;
    std::uint8_t surface_mode = 2;  // the standalone program always uses 2
    std::string scope_name;         // the part-scope texts shown outside mode 2
    std::string scope_value;
    std::string_view notice = "idle";  // shown in mode 2 while there is no score
    player::parts::SharedScore score;
    double position = 0.0;  // playback position in beats
    bool playing = false;
    bool busy = false;
};

inline constexpr gui::Color32 kDisplayAmber = gui::Color32::from_rgb(0xFF, 0xB4, 0x4B);
inline constexpr gui::Color32 kDisplayMint = gui::Color32::from_rgb(0x7C, 0xF4, 0xBE);
inline constexpr gui::Color32 kDisplayCream = gui::Color32::from_rgb(0xF4, 0xE6, 0xC7);

inline std::string_view display_text(const DisplayView& view, std::string_view key) {
    return dravo::translate(view.catalog, key);
}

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
