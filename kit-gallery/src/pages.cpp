/*
 * Draws the catalogue page, the icon page and the kit's title bar, and finds the label of the
 * window control under the pointer. The two pages measure the space left under their heading and
 * fill it with a scroll area. The title bar first claims the pointer for a drag band, then shows
 * the controls over it, and last turns the band's response into window actions. These functions
 * keep no state of their own; theme, language and window flags are obtained anew on each call.
 */
#include "kit_gallery/pages.hpp"

#include <algorithm>
#include <string>

#include "dravo/animation/progress.hpp"
#include "dravo/components/status_line.hpp"
#include "dravo/i18n/catalog.hpp"
#include "dravo/icons/icons.hpp"
#include "dravo/theme/theme.hpp"
#include "dravo/i18n/kit_catalogue.hpp"
#include "dravo/shell/window_controls.hpp"
#include "dravo/shell/window_edges.hpp"
#include "gui/containers.hpp"
#include "gui/interaction.hpp"
#include "gui/viewport.hpp"
#include "player_kit/text/app_catalogue.hpp"
#include "widgets.hpp"

namespace kit_gallery {

void draw_catalogue_page(gui::Ui& ui, dravo::Language language) {
    label(ui, "Catalogues", gui::TextStyle::Heading);
    ui.add_space(6);
    const gui::Vec2 size{ui.available_rect().width(), ui.available_rect().height()};
    gui::scroll_area(ui, gui::Id::from("catalogue-rows"), {size}, [&](gui::Ui& list) {
        const auto rows = [&](const dravo::CompiledCatalogue& data, const dravo::TextCatalog& catalog) {
            // Keys and their order come from the English table and the text from the chosen
            // language's catalogue, so the list has the same rows in every language.
            for (const dravo::TextEntry& e : data.english())
                label(list, std::string(e.key) + "  \u2014  " + std::string(dravo::translate(catalog, e.key)));
        };
        rows(dravo::kit_catalogue_data(), dravo::kit_catalogue(language));
        rows(player_kit::app_catalogue_data(), player_kit::app_catalogue(language));
    });
}

void draw_icons_page(gui::Ui& ui) {
    const dravo::Theme theme = dravo::current_theme(ui);
    label(ui, "Icons", gui::TextStyle::Heading);
    ui.add_space(6);
    const gui::Vec2 size{ui.available_rect().width(), ui.available_rect().height()};
    gui::scroll_area(ui, gui::Id::from("icon-sheet"), {size}, [&](gui::Ui& list) {
        for (const float side : {16.0f, 48.0f}) {
            // The extra 10 points become a 5 point margin on each side of an icon, which is the
            // offset added to its cell below.
            const float pitch = side + 10.0f;
            // At least one column, because a list narrower than one pitch would give 0 and the
            // divisions below would fail.
            const int columns = std::max(1, int(list.available_rect().width() / pitch));
            // Rounds up so that a part-filled last row gets its space. With a width of 400 and 16
            // point icons, the pitch is 26 and 15 columns fit; 40 icons would then need (40 + 14)
            // / 15 = 3 rows.
            const int rows = (dravo::kIconCount + columns - 1) / columns;
            const gui::Rect sheet = list.allocate_space({float(columns) * pitch, float(rows) * pitch});
            for (int id = 0; id < dravo::kIconCount; ++id) {
                const gui::Vec2 at{sheet.min.x + float(id % columns) * pitch + 5.0f,
                                   sheet.min.y + float(id / columns) * pitch + 5.0f};
                const gui::Rect cell{at, {at.x + side, at.y + side}};
                dravo::paint_icon(std::uint8_t(id), list.painter(), cell, theme.text);
                // Both sizes of an icon are on the page at once and need separate ids: doubling
                // the number leaves the low bit for the size, so icon 7 uses 14 when small and 15
                // when large.
                const gui::Response r = gui::interact(list, cell, gui::Id::from("icon-cell").with(std::uint64_t(id) * 2 +
                                                                                          (side > 20.0f ? 1 : 0)),
                                                      gui::Sense::hover());
                list.ctx().interaction().show_hover_text(r, "id " + std::to_string(id));
            }
            list.add_space(8);
        }
        // Runs on through both loops below, so the status lines take keys 0 to 4 and the progress
        // bars 5 to 8 with no overlap.
        std::uint64_t key = 0;
        for (const auto kind : {dravo::StatusKind::Plain, dravo::StatusKind::Accent, dravo::StatusKind::Success,
                                dravo::StatusKind::Warning, dravo::StatusKind::Error}) {
            dravo::StatusLine line;
            line.kind = kind;
            line.key = key++;
            line.message = "Status line of kind " + std::to_string(int(kind));
            line.caption_parts = {"48 kHz", "256 frames"};
            dravo::show_status_line(list, line, theme);
        }
        // The negative entry asks for a busy bar: its fraction is raised to 0 and busy is set,
        // while the other three show plain progress.
        for (const float fraction : {0.0f, 0.6f, 1.0f, -1.0f}) {
            dravo::ProgressBar bar;
            bar.key = key++;
            bar.fraction = std::max(fraction, 0.0f);
            bar.busy = fraction < 0.0f;
            bar.show_percent = true;
            bar.label = bar.busy ? "Busy" : "Progress";
            dravo::show_progress_bar(list, bar);
        }
    });
}

// Returns what the window controls reported for closing; acting on it is left to the caller, as no
// close command is sent here.
bool draw_kit_title_bar(gui::Ui& ui, dravo::Language language, std::string_view title) {
    gui::Context& ctx = ui.ctx();
    const dravo::WindowControlStyle style = dravo::window_control_style(ctx);
    const gui::PanelOptions panel = dravo::titlebar_panel_options(style);
    // The band is registered before the controls so that they, registered later, win the pointer.
    const gui::Rect free = gui::free_rect(ctx);
    // Spans the free width and is as tall as the panel. It is worked out before the panel is
    // shown, from the free space at that moment.
    const gui::Rect strip{free.min, {free.max.x, free.min.y + panel.size}};
    const gui::Response band = gui::interact(ui, strip, gui::Id::from("gallery-kit-drag-band"),
                                             gui::Sense::click_and_drag());
    const bool maximized = dravo::viewport_maximized_flag(ctx);
    bool close = false;
    dravo::show_panel_with_contents(ui, panel, [&](gui::Ui& bar) {
        bar.set_direction(gui::Direction::LeftToRight);
        label(bar, title, gui::TextStyle::Heading);
        const gui::Rect inner = bar.max_rect();
        // Sets the controls against the right edge: the child starts one controls' width left of
        // the bar's inner edge and takes its full height.
        gui::Ui controls = bar.child({{inner.max.x - dravo::kWindowControlsSize.x, inner.min.y}, inner.max});
        close = dravo::show_window_control_button(controls, style, maximized, dravo::read_current_viewport_flag(ctx),
                                                  dravo::window_control_labels(language));
    });
    // The line's centre lies half a point above the strip's bottom, so a stroke 1 point wide stays
    // inside the strip.
    ui.painter().line_segment({strip.min.x, strip.max.y - 0.5f}, {strip.max.x, strip.max.y - 0.5f},
                              {1.0f, style.border});
    // The double click is tested first, so a frame that reports both a double click and a drag
    // start changes the window size and does not begin a native drag.
    if (band.double_clicked_by(gui::PointerButton::Primary)) {
        using K = gui::ViewportCommand::Kind;
        gui::send_viewport_command(ctx, {maximized ? K::Restore : K::Maximize});
    } else if (band.drag_started) {
        dravo::begin_native_window_drag(ctx, dravo::kCaptionHitTest);
    }
    dravo::handle_window_resize_edges(ctx);
    return close;
}

std::string hovered_window_control_label(gui::Context& ctx, dravo::Language language) {
    const std::optional<gui::Id> hovered = ctx.interaction().hovered_id();
    if (!hovered) return {};
    const dravo::WindowControlLabels labels = dravo::window_control_labels(language);
    // Rebuilds the ids of the window controls, so the string and the enum value must stay equal to
    // those the controls register with; otherwise no hover matches and the result is empty.
    const auto id = [](dravo::WindowControlKind k) {
        return gui::Id::from("morvek-window-control").with(static_cast<std::uint64_t>(k));
    };
    if (*hovered == id(dravo::WindowControlKind::Close)) return labels.close;
    if (*hovered == id(dravo::WindowControlKind::Minimize)) return labels.minimize;
    // One control serves both actions under a single id, so the window's current state decides
    // which label applies.
    if (*hovered == id(dravo::WindowControlKind::MaximizeOrRestore))
        return dravo::viewport_maximized_flag(ctx) ? labels.restore : labels.maximize;
    return {};
}

}  // namespace kit_gallery
