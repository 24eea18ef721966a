// The playing guide: a small window that explains the five basic gestures, open while the
// model's guide flag is set; closing the window clears the flag.
//
//   show_guide_window(root_ui, model);     // every frame; draws nothing while the flag is clear
#pragma once

#include <array>
#include <string_view>

#include "dravo/i18n/catalog.hpp"
#include "gui/ui.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/product_identity.hpp"

namespace player_kit {

struct GuideRow {
    std::string_view title_key;
    std::string_view body_key;
};

inline constexpr std::array<GuideRow, 5> kGuideRows = {{
    {"chords", "hint"},
    {"manual", "press"},
    {"expression", "guidePad"},
    {"take", "choose"},
    {"compare", "guideAB"},
}};

inline constexpr float kGuideWidth = 340.0f;

void show_guide_window(gui::Ui& ui, AppModel& model);
void show_guide_panel(gui::Ui& ui, const ProductIdentity& identity, const dravo::TextCatalog& catalogue);

}  // namespace player_kit
