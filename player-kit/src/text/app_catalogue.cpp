/*
 * Embeds one text table per language in the program and serves translations from them. The tables
 * are gathered into one array, compiled into a single catalogue on first use, and shared by later
 * calls. A lookup goes from app_text through app_catalogue, which picks the language, to
 * dravo::translate, which resolves the key.
 */
#include "player_kit/text/app_catalogue.hpp"

#include <array>

#include "support/embed_file.hpp"

// The directory macro must expand to a string literal, since it is joined to the file name by
// literal concatenation.
TESSALY_EMBED_FILE(player_app_en, PLAYER_APP_CATALOGUE_DIR "/en.tsv");
TESSALY_EMBED_FILE(player_app_zh_cn, PLAYER_APP_CATALOGUE_DIR "/zh-CN.tsv");
TESSALY_EMBED_FILE(player_app_zh_hant, PLAYER_APP_CATALOGUE_DIR "/zh-Hant.tsv");
TESSALY_EMBED_FILE(player_app_ja, PLAYER_APP_CATALOGUE_DIR "/ja.tsv");
TESSALY_EMBED_FILE(player_app_ko, PLAYER_APP_CATALOGUE_DIR "/ko.tsv");
TESSALY_EMBED_FILE(player_app_de, PLAYER_APP_CATALOGUE_DIR "/de.tsv");
TESSALY_EMBED_FILE(player_app_fr, PLAYER_APP_CATALOGUE_DIR "/fr.tsv");
TESSALY_EMBED_FILE(player_app_es, PLAYER_APP_CATALOGUE_DIR "/es.tsv");
TESSALY_EMBED_FILE(player_app_pt, PLAYER_APP_CATALOGUE_DIR "/pt.tsv");
TESSALY_EMBED_FILE(player_app_ru, PLAYER_APP_CATALOGUE_DIR "/ru.tsv");

namespace player_kit {

// The array is static because the returned span only points at it. Its order is the order in which
// the catalogue receives the languages, so a new table needs its place here as well as an embed
// line above. With fewer entries than kLanguageCount the rest would be empty views, with no
// compile error.
std::span<const std::string_view, dravo::kLanguageCount> app_catalogue_files() {
    static const std::array<std::string_view, dravo::kLanguageCount> files = {
        TESSALY_EMBEDDED_TEXT(player_app_en), TESSALY_EMBEDDED_TEXT(player_app_zh_cn), TESSALY_EMBEDDED_TEXT(player_app_zh_hant),
        TESSALY_EMBEDDED_TEXT(player_app_ja), TESSALY_EMBEDDED_TEXT(player_app_ko),    TESSALY_EMBEDDED_TEXT(player_app_de),
        TESSALY_EMBEDDED_TEXT(player_app_fr), TESSALY_EMBEDDED_TEXT(player_app_es),    TESSALY_EMBEDDED_TEXT(player_app_pt),
        TESSALY_EMBEDDED_TEXT(player_app_ru)};
    return files;
}

const dravo::CompiledCatalogue& app_catalogue_data() {
    // Built once, on the first call; C++ makes this initialisation safe when several threads
    // arrive together.
    static const dravo::CompiledCatalogue catalogue(app_catalogue_files());
    return catalogue;
}

dravo::TextCatalog app_catalogue(dravo::Language language) { return app_catalogue_data().catalog(language); }

std::string_view app_text(dravo::Language language, std::string_view key) {
    return dravo::translate(app_catalogue(language), key);
}

}  // namespace player_kit
