/*
 * Wraps the gui's labels and measures text for the chrome. The translation helpers turn fixed
 * lists of keys into texts in the same order, and widest_label_width sizes a column to fit such
 * texts.
 */
#include "player_kit/chrome/text_labels.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/font_set.hpp"
#include "gui/label.hpp"
#include "gui/style.hpp"

namespace player_kit {
namespace {

// The array size is part of the type, so each key has exactly one text at the same index.
template <std::size_t N>
std::array<std::string_view, N> translate_all(const std::array<std::string_view, N>& keys, const PlayerView& view) {
    std::array<std::string_view, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = dravo::translate(view.catalogue, keys[i]);
    return out;
}

}  // namespace

gui::Response show_label_text(gui::Ui& ui, std::string_view text, gui::TextWrap wrap) {
    return gui::label(ui, std::string(text), wrap);
}

gui::Response show_heading_text(gui::Ui& ui, std::string_view text) { return gui::heading(ui, std::string(text)); }

gui::Response show_centred_label(gui::Ui& row, std::string_view text) {
    const gui::FontId& font = row.style()->font(gui::TextStyle::Body);
    const float height = row.ctx().fonts().layout(text, font)->size.y;
    const gui::Rect avail = row.available_rect();
    // Half the spare height goes above the text: 20 in a row of 26 moves down by 3. Text taller
    // than the row starts at its top instead of above it.
    const float dy = std::max(0.0f, (avail.height() - height) * 0.5f);
    gui::Ui cell = row.child({{avail.min.x, avail.min.y + dy}, avail.max}, text);
    const gui::Response r = show_label_text(cell, text);
    // Claims the text's width but the row's full height, so the next item follows beside it.
    row.allocate_space({cell.used_rect().width(), avail.height()});
    return r;
}

std::array<std::string_view, 4> translate_labels4(const std::array<std::string_view, 4>& keys, const PlayerView& view) {
    return translate_all(keys, view);
}

std::array<std::string_view, 5> translate_labels5(const std::array<std::string_view, 5>& keys, const PlayerView& view) {
    return translate_all(keys, view);
}

float widest_label_width(gui::Ui& ui, float font_size, std::span<const std::string_view> labels, float minimum) {
    const gui::FontId font{font_size, std::string(gui::kProportional)};
    float widest = minimum;
    for (const std::string_view text : labels) {
        const float w = ui.ctx().fonts().layout(text, font)->size.x;
        // Rounds up and adds 6 for padding: 41.2 gives 42 + 6 = 48. Non-finite widths are skipped,
        // and the result never falls below a finite minimum, which is also the answer for an empty
        // list.
        if (std::isfinite(w)) widest = std::max(widest, std::ceil(w) + 6.0f);
    }
    return widest;
}

}  // namespace player_kit
