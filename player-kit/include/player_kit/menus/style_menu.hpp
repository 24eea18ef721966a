// The style menu: "Follow mood" and one submenu per style family, each listing its built-in
// styles. The same rows are the Performance menu's Style submenu and the style notch's popup.
//
//   std::string_view label = style_label_key(catalogue, "jazz");   // "Swing"
//   show_style_menu_rows(menu_ui, in, slot);
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "arranger/style/builtin_styles.hpp"
#include "dravo/i18n/catalog.hpp"
#include "dravo/theme/theme.hpp"
#include "player_kit/menus/app_menus.hpp"

namespace player_kit {

// Families in menu order; families 3, 4, 6 and 13 have no styles of their own and no row.
inline constexpr std::array<arranger::style::StyleFamily, 10> kStyleMenuFamilies = {
    arranger::style::StyleFamily::Pop,           arranger::style::StyleFamily::Rock,
    arranger::style::StyleFamily::Metal,         arranger::style::StyleFamily::BluesAndSoul,
    arranger::style::StyleFamily::Jazz,          arranger::style::StyleFamily::HipHopAndRnB,
    arranger::style::StyleFamily::Electronic,    arranger::style::StyleFamily::FolkAndCountry,
    arranger::style::StyleFamily::LatinAndReggae, arranger::style::StyleFamily::CinematicAndTraditional,
};

// The label key of each of the 14 families, by family index.
std::string_view style_family_key(arranger::style::StyleFamily family);

// The translated label of a style id: "jazz" reads as "swingJazz" and "rock" as "classicRock",
// because the plain keys name the families.
std::string_view style_label_key(const dravo::TextCatalog& catalogue, std::string_view style_id);

std::vector<AppMenuEntry> style_menu_entries(const AppMenuInputs& in);
std::vector<AppMenuEntry> style_family_entries(const AppMenuInputs& in, arranger::style::StyleFamily family);

void show_style_menu_rows(gui::Ui& menu, const AppMenuInputs& in, PlayerAction& slot);
void show_style_submenu(gui::Ui& menu, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot);
void show_style_family_menu(gui::Ui& menu, const AppMenuInputs& in, arranger::style::StyleFamily family,
                            PlayerAction& slot);
// The family submenu's popup: the comfortable menu look of the popup's theme, the menu's width,
// then the family's rows.
void show_style_family_popup(gui::Ui& popup, const dravo::MenuContext& mc, const dravo::Theme& theme,
                             const AppMenuInputs& in, arranger::style::StyleFamily family, PlayerAction& slot);

}  // namespace player_kit
