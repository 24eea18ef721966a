/*
 * Keeps and draws the switch between the note and rhythm views. The choice lives in the context's
 * temporary memory under an id built from the display region and the product's display name, so
 * readers must pass the same region as the switch to find it. show_note_detail_switch reads the
 * choice, flips it on a click and returns the header space left for its caller.
 */
#include "player_kit/display/note_detail.hpp"

#include <array>

#include "gui/interaction.hpp"
#include "player_kit/panel/descriptions.hpp"

namespace player_kit {

using gui::Rect;
using gui::Stroke;

gui::Id note_detail_id(gui::Id display_region, const PlayerView& view) {
    return display_region.with(gui::Id::from("note-detail", view.identity.display_name).value());
}

// Returns 1 for on, 0 for off and 2 when nothing has been stored yet, so a caller can tell an
// unset choice from a refused one.
std::uint8_t read_note_detail(const gui::Ui& display, const PlayerView& view) {
    const auto stored = display.ctx().memory().get_temp<bool>(note_detail_id(display.id(), view));
    return stored ? (*stored ? 1 : 0) : 2;
}

// Takes the value currently in force and stores its opposite.
void store_note_detail(gui::Ui& display, const PlayerView& view, bool current) {
    display.ctx().memory().insert_temp(note_detail_id(display.id(), view), !current);
}

Rect show_note_detail_switch(gui::Ui& display, Rect header, const PlayerView& view) {
    const Rect rect{{header.max.x - 37.0f, header.min.y}, header.max};
    const gui::Response r =
        gui::interact(display, rect, display.id().with("note-detail-switch"), gui::Sense::click_only());
    // An unset choice counts as off here, so the first click stores on.
    bool on = read_note_detail(display, view) == 1;
    if (r.clicked_primary() || r.fake_primary_click) {
        store_note_detail(display, view, on);
        on = !on;
    }
    ControlFacts facts;
    // The text names the view a click would lead to, not the present one.
    facts.texts[0] = view_text(view, on ? "showRhythm" : "showNotes");
    facts.on = on;
    publish_description(display, r, PlayerControl::NoteDetail, view.catalogue, facts);

    const gui::Painter& p = display.painter();
    const gui::Color32 icon = (r.hovered || r.has_focus || on) ? view.accent : kDisplayCream;
    p.line_segment({rect.min.x, header.min.y + 5.0f}, {rect.min.x, header.max.y - 5.0f},
                   Stroke{1.0f, gui::Color32::from_rgb(0x7D, 0x79, 0x72)});
    const float cx = header.max.x - 18.5f;
    const float cy = (header.min.y + header.max.y) / 2.0f;
    // Rows hold the vertical offset, horizontal offset and width of a bar.
    constexpr std::array<std::array<float, 3>, 3> kBars = {{{-5, 2, 8}, {0, -4, 5}, {5, -10, 6}}};
    for (const auto& [dy, dx, w] : kBars)
        p.rect_filled({{cx + dx, cy + dy - 1.25f}, {cx + dx + w, cy + dy + 1.25f}}, gui::CornerRadius::same(1), icon);
    return {header.min, {header.max.x - 42.0f, header.max.y}};
}

}  // namespace player_kit
