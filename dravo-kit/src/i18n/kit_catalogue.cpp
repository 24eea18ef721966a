/*
 * Embeds the kit's text files in the program and answers text lookups from them. The embedded
 * files are gathered in language order, parsed into one shared catalogue on first use, and then
 * read through a view for the language asked for.
 */
#include "dravo/i18n/kit_catalogue.hpp"

#include <array>

#include "support/embed_file.hpp"

TESSALY_EMBED_FILE(dravo_kit_en, DRAVO_KIT_CATALOGUE_DIR "/en.tsv");
TESSALY_EMBED_FILE(dravo_kit_zh_cn, DRAVO_KIT_CATALOGUE_DIR "/zh-CN.tsv");
TESSALY_EMBED_FILE(dravo_kit_zh_hant, DRAVO_KIT_CATALOGUE_DIR "/zh-Hant.tsv");
TESSALY_EMBED_FILE(dravo_kit_ja, DRAVO_KIT_CATALOGUE_DIR "/ja.tsv");
TESSALY_EMBED_FILE(dravo_kit_ko, DRAVO_KIT_CATALOGUE_DIR "/ko.tsv");
TESSALY_EMBED_FILE(dravo_kit_de, DRAVO_KIT_CATALOGUE_DIR "/de.tsv");
TESSALY_EMBED_FILE(dravo_kit_fr, DRAVO_KIT_CATALOGUE_DIR "/fr.tsv");
TESSALY_EMBED_FILE(dravo_kit_es, DRAVO_KIT_CATALOGUE_DIR "/es.tsv");
TESSALY_EMBED_FILE(dravo_kit_pt, DRAVO_KIT_CATALOGUE_DIR "/pt.tsv");
TESSALY_EMBED_FILE(dravo_kit_ru, DRAVO_KIT_CATALOGUE_DIR "/ru.tsv");

namespace dravo {

// The order must follow Language, because CompiledCatalogue turns each position into a language
// and takes the first as English. Leaving one out would still build and give an empty last file.
std::span<const std::string_view, kLanguageCount> kit_catalogue_files() {
    static const std::array<std::string_view, kLanguageCount> files = {
        TESSALY_EMBEDDED_TEXT(dravo_kit_en), TESSALY_EMBEDDED_TEXT(dravo_kit_zh_cn), TESSALY_EMBEDDED_TEXT(dravo_kit_zh_hant),
        TESSALY_EMBEDDED_TEXT(dravo_kit_ja), TESSALY_EMBEDDED_TEXT(dravo_kit_ko),    TESSALY_EMBEDDED_TEXT(dravo_kit_de),
        TESSALY_EMBEDDED_TEXT(dravo_kit_fr), TESSALY_EMBEDDED_TEXT(dravo_kit_es),    TESSALY_EMBEDDED_TEXT(dravo_kit_pt),
        TESSALY_EMBEDDED_TEXT(dravo_kit_ru)};
    return files;
}

const CompiledCatalogue& kit_catalogue_data() {
    // Function-local: parsed once, by whichever thread asks first.
    static const CompiledCatalogue catalogue(kit_catalogue_files());
    return catalogue;
}

// Changing language parses nothing; it only selects another table of the shared catalogue.
TextCatalog kit_catalogue(Language language) { return kit_catalogue_data().catalog(language); }

// A key unknown to the kit comes back unchanged, as a view of the caller's own characters.
std::string_view lookup_kit_text(Language language, std::string_view key) {
    return translate(kit_catalogue(language), key);
}

}  // namespace dravo
