// Small text helpers of the player's frames and panels: a copied text shown as a label or a
// heading, several catalogue keys translated at once, and the width the widest of some labels
// needs.
//
//   auto [snare, kick, hats, cymbals] = translate_labels4({"snare", "bassDrum", "hats", "cymbals"}, view);
//   float w = widest_label_width(ui, 13.0f, labels, 48.0f);
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "gui/response.hpp"
#include "gui/text.hpp"
#include "gui/ui.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

gui::Response show_label_text(gui::Ui& ui, std::string_view text, gui::TextWrap wrap = gui::TextWrap::None);
gui::Response show_heading_text(gui::Ui& ui, std::string_view text);
// A label in a left-to-right row, centred on the row's height as the buttons beside it are.
gui::Response show_centred_label(gui::Ui& row, std::string_view text);

std::array<std::string_view, 4> translate_labels4(const std::array<std::string_view, 4>& keys, const PlayerView& view);
std::array<std::string_view, 5> translate_labels5(const std::array<std::string_view, 5>& keys, const PlayerView& view);

// The largest laid-out width of the labels at `font_size` (proportional face), rounded up, plus
// 6, and never below `minimum`.
float widest_label_width(gui::Ui& ui, float font_size, std::span<const std::string_view> labels, float minimum);

}  // namespace player_kit
