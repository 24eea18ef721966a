#include "player_kit/chrome/guide.hpp"

#include "dravo/i18n/language_choice.hpp"
#include "gui/containers.hpp"
#include "gui/label.hpp"
#include "player_kit/chrome/text_labels.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace player_kit {

void show_guide_window(gui::Ui& ui, AppModel& model) {
    if (!model.guide_open) return;
    const dravo::TextCatalog catalogue = app_catalogue(dravo::or_english(dravo::active_language(ui.ctx())));
    gui::WindowOptions options;
    options.id = gui::Id::from("vantle-guide");
    options.title = std::string(dravo::translate(catalogue, "guide"));
    options.default_size.x = kGuideWidth;
    // At its default height the window shows three rows; the rest scroll into view with the wheel
    // (and in any language, whatever its texts' length).
    const bool open = gui::show_window(ui, options, [&](gui::Ui& body) {
        gui::scroll_area(body, options.id.with("rows"), {}, [&](gui::Ui& rows) {
            show_guide_panel(rows, model.identity, catalogue);
        });
    });
    if (!open) model.guide_open = false;
}

void show_guide_panel(gui::Ui& ui, const ProductIdentity& identity, const dravo::TextCatalog& catalogue) {
    show_heading_text(ui, identity.display_name);
    for (const GuideRow& row : kGuideRows) {
        ui.add_space(4.0f);
        show_label_text(ui, dravo::translate(catalogue, row.title_key));
        show_label_text(ui, dravo::translate(catalogue, row.body_key), gui::TextWrap::Wrap);
    }
}

}  // namespace player_kit
