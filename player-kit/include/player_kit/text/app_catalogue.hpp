// The player's own text catalogue: panels, menus, tooltips, status notices, part and style names,
// in the ten languages. Compiled into the program and read once, on first use.
//
//   auto lang = dravo::or_english(dravo::active_language(ctx));
//   std::string_view label = dravo::translate(player_kit::app_catalogue(lang), "play");
#pragma once

#include <span>
#include <string_view>

#include "dravo/i18n/catalog.hpp"

namespace player_kit {

const dravo::CompiledCatalogue& app_catalogue_data();
// The ten embedded data files, English first.
std::span<const std::string_view, dravo::kLanguageCount> app_catalogue_files();
dravo::TextCatalog app_catalogue(dravo::Language language);
std::string_view app_text(dravo::Language language, std::string_view key);

}  // namespace player_kit
