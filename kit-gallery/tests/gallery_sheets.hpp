// Gallery pages for the renderer tests: each as the gallery shows it, in a headless harness set
// up with the kit's fonts and theme at a given scale.
#pragma once

#include <array>
#include <functional>

#include "dravo/fonts/fonts.hpp"
#include "dravo/i18n/language.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/containers.hpp"
#include "gui/testing/ui_harness.hpp"
#include "kit_gallery/pages.hpp"

namespace gallery_sheets {

// Between them: text in three faces, anti-aliased strokes and discs, the studio kit's generated
// textures, and translucency (the dialog's backdrop, the studio page's shading).
enum class Sheet { Studio, Controls, Icons, Catalogue };
inline constexpr std::array kSheets{Sheet::Studio, Sheet::Controls, Sheet::Icons, Sheet::Catalogue};

inline const char* sheet_name(Sheet s) {
    switch (s) {
        case Sheet::Studio: return "studio";
        case Sheet::Controls: return "controls";
        case Sheet::Icons: return "icons";
        case Sheet::Catalogue: return "catalogue";
    }
    return "?";
}

inline std::function<void(gui::Ui&)> drawer(Sheet s) {
    return [s](gui::Ui& ui) {
        if (s == Sheet::Controls) kit_gallery::draw_controls_status_strip(ui);
        gui::central_panel(ui, ui.ctx().style()->visuals.window_fill, gui::Margin::same(16), [s](gui::Ui& body) {
            switch (s) {
                case Sheet::Studio: kit_gallery::draw_studio_page(body); break;
                case Sheet::Controls: kit_gallery::draw_controls_page(body); break;
                case Sheet::Icons: kit_gallery::draw_icons_page(body); break;
                case Sheet::Catalogue: kit_gallery::draw_catalogue_page(body, dravo::Language::English); break;
            }
        });
    };
}

inline void prepare(gui::testing::UiHarness& h, float pixels_per_point, bool dark = true) {
    h.input().viewport.pixels_per_point = pixels_per_point;
    dravo::install_kit_fonts(h.ctx());
    dravo::apply_theme(dark ? dravo::dark_theme() : dravo::light_theme(), h.ctx(), true);
}

}  // namespace gallery_sheets
