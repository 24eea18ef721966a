/*
 * Paints the one-line status display: a lamp followed by three equal columns for the state, the
 * instrument and the position. Everything is derived from the PlayerView on each call and nothing
 * is kept between frames. The lamp colour is chosen once and also used for the state text, so the
 * two agree.
 */
#include "player_kit/panel/status_display.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "dravo/fonts/studio_label.hpp"
#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "player_kit/chrome/status_strip.hpp"
#include "player_kit/panel/player_panel.hpp"
#include "player_kit/panel/finish.hpp"

namespace player_kit {
namespace {

using gui::Color32;

constexpr Color32 kFault = Color32::from_rgb(0xFF, 0x88, 0x6D);

}  // namespace

// The fault keys are tested first, so a failure keeps its colour even while the view is busy.
Color32 status_lamp_colour(const PlayerView& view) {
    const std::string_view k = view.status_key;
    if (k == "invalid" || k == "failed" || k == "device") return kFault;
    return view.busy ? kAmber : kMint;
}

// A status from the host replaces the whole text. Otherwise the bar counter is shown behind "host"
// or "session", and "thinking" stands in until there is a counter.
std::string status_position_text(const PlayerView& view) {
    if (view.host_status) return view.host_status->status;
    // The strip's counter is the same "bar  /  bars" of a four-beat grid.
    const std::optional<std::string> bars = bar_counter_text(view);
    if (!bars) return std::string(view_text(view, "thinking"));
    const std::string_view label = view_text(view, view.follow_host ? "host" : "session");
    return fmt::format("{}    \u00B7    {}", label, *bars);
}

void show_status_display(gui::Ui& ui, gui::Rect rect, const PlayerView& view) {
    if (!rect.is_sane()) return;
    const gui::Painter& p = ui.painter();
    static constexpr std::array<dravo_studio::GradientStop, 2> kFace{
        {{0.0f, Color32::from_rgb(0x11, 0x16, 0x15)}, {1.0f, Color32::from_rgb(0x20, 0x27, 0x27)}}};
    dravo_studio::paint_gradient_rect(p, rect, false, kFace);
    const Color32 lamp = status_lamp_colour(view);
    const float mid = (rect.min.y + rect.max.y) / 2.0f;
    dravo_studio::paint_led(p, {rect.min.x + 16.0f, mid}, 4.0f, lamp, true);

    const float xs = rect.min.x + 28.0f;
    // Two units separate the columns, and the added 2 makes up for the gap missing after the last.
    // For a rect from 0 to 360, cw is 102 and the columns are 28 to 128, 130 to 230 and 232 to
    // 332.
    const float cw = (rect.max.x - 28.0f - xs + 2.0f) / 3.0f;
    const std::string position = status_position_text(view);
    // The columns hold string views, so the position text needs the named string above; a
    // temporary would be gone before the loop paints it.
    const std::array<std::pair<std::string_view, Color32>, 3> columns{{
        {view_text(view, view.status_key), lamp},
        {instrument_label(view), kCream},
        {position, kCream},
    }};
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const float left = xs + float(k) * cw;
        const gui::Rect column{{left, rect.min.y}, {left + cw - 2.0f, rect.max.y}};
        const auto& [text, colour] = columns[k];
        dravo_studio::paint_fitted_label(p, column, text, dravo::studio_label_font(ui, "barlow", text, 12.0f, false),
                                         colour);
    }
}

}  // namespace player_kit
