/*
 * Paints a placeholder over an editor's area: a themed background, a busy strip along the top
 * edge, and an icon with an optional caption around the middle. It keeps no state of its own and
 * is driven entirely by its arguments. The background goes down first because everything else is
 * drawn over it.
 */
#include "dravo/components/editor_connection.hpp"

#include <cmath>
#include <string_view>

#include "dravo/animation/progress.hpp"
#include "dravo/icons/icons.hpp"
#include "gui/font_set.hpp"
#include "gui/id.hpp"
#include "gui/painter.hpp"

namespace dravo {

void editor_connection_indicator(gui::Ui& ui, gui::Rect rect, float corner_radius, const Theme& theme,
                                 std::uint8_t icon, std::span<const std::string> texts) {
    // Written as !(a && b) so that a NaN width or height is rejected along with zero and negative
    // ones.
    if (!rect.is_sane() || !(rect.width() > 0.0f && rect.height() > 0.0f) || !ui.clip_rect().intersects(rect)) return;
    // A NaN or infinite radius becomes 0 here, since std::max would let either through.
    const float radius = std::isfinite(corner_radius) ? std::max(corner_radius, 0.0f) : 0.0f;
    ui.painter().rect_filled(rect, gui::CornerRadius::same(radius), theme.background);
    const std::string_view caption = texts.empty() ? std::string_view{} : std::string_view(texts.front());

    // The caption is the strip's accessibility label only: as a visible label it would take a
    // caption line above the bar and push the 3-point strip out of its place.
    const gui::Rect strip{rect.min, {rect.max.x, rect.min.y + kConnectionStripHeight}};
    gui::Ui top = ui.child(strip, "editor-connecting");
    ProgressBar bar;
    bar.key = gui::Id::from("connection").value();
    bar.fraction = 0.0f;
    bar.bar_height = kConnectionStripHeight;
    bar.tone = ProgressTone::Accent;
    bar.busy = true;
    bar.show_percent = false;
    bar.accessibility_label = std::string(caption);
    show_progress_bar(top, bar);

    const gui::Vec2 c{(rect.min.x + rect.max.x) * 0.5f, (rect.min.y + rect.max.y) * 0.5f};
    const float half = kConnectionIconSide * 0.5f;
    const gui::Vec2 ic{c.x, c.y - kConnectionIconRise};
    paint_icon(icon, ui.painter(), {{ic.x - half, ic.y - half}, {ic.x + half, ic.y + half}}, theme.accent_strong);
    // The icon is already painted by now, so an absent or empty caption skips only the text
    // layout.
    if (caption.empty()) return;
    const auto galley =
        ui.ctx().fonts().layout(caption, {kConnectionCaptionSize, std::string(gui::kProportional)});
    // Half the measured size is subtracted on both axes, so kConnectionCaptionDrop is the distance
    // from the area's centre to the middle of the text, not to its top.
    const gui::Vec2 at{c.x - galley->size.x * 0.5f, c.y + kConnectionCaptionDrop - galley->size.y * 0.5f};
    ui.painter().galley(at, *galley, theme.text_muted);
}

}  // namespace dravo
