#include "dravo/i18n/kit_catalogue.hpp"

#include <array>

#include "dravo/i18n/embedded_file.hpp"

DRAVO_EMBED_FILE(dravo_kit_en, DRAVO_KIT_CATALOGUE_DIR "/en.tsv")
DRAVO_EMBED_FILE(dravo_kit_zh_cn, DRAVO_KIT_CATALOGUE_DIR "/zh-CN.tsv")
DRAVO_EMBED_FILE(dravo_kit_zh_hant, DRAVO_KIT_CATALOGUE_DIR "/zh-Hant.tsv")
DRAVO_EMBED_FILE(dravo_kit_ja, DRAVO_KIT_CATALOGUE_DIR "/ja.tsv")
DRAVO_EMBED_FILE(dravo_kit_ko, DRAVO_KIT_CATALOGUE_DIR "/ko.tsv")
DRAVO_EMBED_FILE(dravo_kit_de, DRAVO_KIT_CATALOGUE_DIR "/de.tsv")
DRAVO_EMBED_FILE(dravo_kit_fr, DRAVO_KIT_CATALOGUE_DIR "/fr.tsv")
DRAVO_EMBED_FILE(dravo_kit_es, DRAVO_KIT_CATALOGUE_DIR "/es.tsv")
DRAVO_EMBED_FILE(dravo_kit_pt, DRAVO_KIT_CATALOGUE_DIR "/pt.tsv")
DRAVO_EMBED_FILE(dravo_kit_ru, DRAVO_KIT_CATALOGUE_DIR "/ru.tsv")

namespace dravo {

std::span<const std::string_view, kLanguageCount> kit_catalogue_files() {
    static const std::array<std::string_view, kLanguageCount> files = {
        DRAVO_EMBEDDED(dravo_kit_en), DRAVO_EMBEDDED(dravo_kit_zh_cn), DRAVO_EMBEDDED(dravo_kit_zh_hant),
        DRAVO_EMBEDDED(dravo_kit_ja), DRAVO_EMBEDDED(dravo_kit_ko),    DRAVO_EMBEDDED(dravo_kit_de),
        DRAVO_EMBEDDED(dravo_kit_fr), DRAVO_EMBEDDED(dravo_kit_es),    DRAVO_EMBEDDED(dravo_kit_pt),
        DRAVO_EMBEDDED(dravo_kit_ru)};
    return files;
}

const CompiledCatalogue& kit_catalogue_data() {
    // Function-local: parsed once, by whichever thread asks first.
    static const CompiledCatalogue catalogue(kit_catalogue_files());
    return catalogue;
}

TextCatalog kit_catalogue(Language language) { return kit_catalogue_data().catalog(language); }

std::string_view lookup_kit_text(Language language, std::string_view key) {
    return translate(kit_catalogue(language), key);
}

}  // namespace dravo
