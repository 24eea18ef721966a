// What the display and its score roll read of the frame's player view, and the display's own
// colours. Field names follow the player view so one can be filled from the other field by field.
//
//   DisplayView v;
//   v.prepared = score;
//   v.live = true;
//   show_score_roll(ui, rect, v, *v.prepared, pack_selection(selection), slot);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dravo/i18n/catalog.hpp"
#include "gui/color.hpp"
#include "player/chart/chart_preset.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player_kit/app/product_identity.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

struct DisplayView {
    player::chart::ChartPreset preset = player::chart::kChartPreset;  // its role chooses the bass margins
    ProductIdentity identity;
    dravo::TextCatalog catalogue;
    std::string_view status_key = "idle";  // shown in mode 2 while there is no score
    std::string part_scope_name;           // filled only outside surface mode 2
    std::string part_scope_value;
    player::parts::SharedScore prepared;
    double position_beats = 0.0;
    std::uint8_t surface_mode = 2;  // the standalone program always shows mode 2
    bool live = false;              // playing
    bool busy = false;
};

inline constexpr gui::Color32 kDisplayAmber = gui::Color32::from_rgb(0xFF, 0xB4, 0x4B);
inline constexpr gui::Color32 kDisplayMint = gui::Color32::from_rgb(0x7C, 0xF4, 0xBE);
inline constexpr gui::Color32 kDisplayCream = gui::Color32::from_rgb(0xF4, 0xE6, 0xC7);

// The product's accent, always drawn opaque.
inline gui::Color32 display_accent(const DisplayView& view) {
    const std::uint32_t rgb = view.identity.accent_rgb;
    return gui::Color32::from_rgb(std::uint8_t(rgb & 0xFF), std::uint8_t((rgb >> 8) & 0xFF),
                                  std::uint8_t((rgb >> 16) & 0xFF));
}

inline std::string_view display_text(const DisplayView& view, std::string_view key) {
    return dravo::translate(view.catalogue, key);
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
