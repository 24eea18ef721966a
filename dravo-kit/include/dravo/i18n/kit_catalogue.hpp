// The kit's own catalogue: window controls, menu titles, common actions and the texts of generic
// widgets, in the ten languages. Compiled into the program; read once, on first use, by
// whichever thread asks first.
//
//   std::string_view label = dravo::lookup_kit_text(dravo::Language::German, "window.close");
#pragma once

#include <span>
#include <string_view>

#include "dravo/i18n/catalog.hpp"

namespace dravo {

const CompiledCatalogue& kit_catalogue_data();
// The ten embedded data files, English first.
std::span<const std::string_view, kLanguageCount> kit_catalogue_files();
TextCatalog kit_catalogue(Language language);
// translate over the kit catalogue; a language without a table (English, None) reads English.
std::string_view lookup_kit_text(Language language, std::string_view key);

}  // namespace dravo
