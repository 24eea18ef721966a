// Both catalogues as data: every one of the twenty tables checked against English, the texts the
// product's design fixes, and whether the product's faces can draw every character.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dravo/i18n/kit_catalogue.hpp"
#include "font_assets/fonts.hpp"
#include "gui/font.hpp"
#include "player_kit/text/app_catalogue.hpp"
#include "support/unicode_text.hpp"

namespace player_kit {
namespace {

using dravo::Language;

// One catalogue under test. The name only labels failures, and data points at the object that the
// accessor returns by reference.
struct Catalogue {
    const char* name;
    const dravo::CompiledCatalogue* data;
    // Expected number of English rows. It is written out by hand, so adding or removing a key
    // means changing the number in catalogues() as well.
    std::size_t keys;
};

std::vector<Catalogue> catalogues() {
    return {{"kit", &dravo::kit_catalogue_data(), 123}, {"app", &app_catalogue_data(), 215}};
}

// Collects the {name} marks of a text without regard to their order, since a translation may move
// them. A multiset rather than a set keeps repeats, so a text with {min} twice does not match one
// with {min} once. Only letters and underscores count inside the braces: "{count} команд" gives
// one entry, while "{1}" gives none.
std::multiset<std::string> placeholders(std::string_view text) {
    static const std::regex re(R"(\{[A-Za-z_]+\})");
    std::multiset<std::string> out;
    // The regex iterator walks std::string iterators and keeps referring to the characters, so
    // this copy has to live as long as the loop.
    const std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) out.insert(it->str());
    return out;
}

// Looks for the single character U+2026. Three full stops do not count, so for an English text
// such as "Starting..." the translations must not end in "…" either.
bool ends_with_ellipsis(std::string_view s) { return s.ends_with("…"); }

TEST(CatalogueFiles, EveryTableFollowsEnglish) {
    for (const Catalogue& c : catalogues()) {
        const auto english = c.data->english();
        EXPECT_EQ(english.size(), c.keys) << c.name;
        for (Language l : dravo::kAllLanguages) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << dravo::language_code(l));
            EXPECT_EQ(c.data->skipped_rows(l), 0u);
            const auto rows = c.data->file_rows(l);
            // The loop below reads english[i] for each row, so unequal sizes have to stop the test
            // here instead of indexing past the shorter table.
            ASSERT_EQ(rows.size(), english.size());
            std::set<std::string_view> seen;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                SCOPED_TRACE(english[i].key);
                EXPECT_EQ(rows[i].key, english[i].key);  // English's keys in English's order
                // Every key is also compared with English's key at the same index, so a repeat
                // that gets past that comparison means English itself holds the key twice.
                EXPECT_TRUE(seen.insert(rows[i].key).second);
                EXPECT_FALSE(support::is_blank(rows[i].text));
                EXPECT_EQ(placeholders(rows[i].text), placeholders(english[i].text)) << rows[i].text;
                EXPECT_EQ(ends_with_ellipsis(rows[i].text), ends_with_ellipsis(english[i].text)) << rows[i].text;
                // The key index finds the same text the file holds.
                EXPECT_EQ(dravo::translate(c.data->catalog(l), english[i].key), rows[i].text);
            }
        }
    }
}

// Pins nine translations of selected keys byte for byte. Rewording one of them in a catalogue
// table fails here until the expected text is changed too.
TEST(CatalogueFiles, GivenTranslations) {
    struct Case {
        const char* catalogue;
        const char* key;
        // The position decides the language: entry i is compared with kAllLanguages[i + 1],
        // because English comes first there and has no column here. Reordering the languages would
        // pair these texts with the wrong tables.
        std::array<const char*, 9> texts;  // zh-CN, zh-Hant, ja, ko, de, fr, es, pt, ru
    };
    const Case cases[] = {
        {"kit", "window.close", {"关闭", "關閉", "閉じる", "닫기", "Schließen", "Fermer", "Cerrar", "Fechar", "Закрыть"}},
        {"kit", "window.minimize", {"最小化", "最小化", "最小化", "최소화", "Minimieren", "Réduire", "Minimizar", "Minimizar", "Свернуть"}},
        {"kit", "window.maximize", {"最大化", "最大化", "最大化", "최대화", "Maximieren", "Agrandir", "Maximizar", "Maximizar", "Развернуть"}},
        {"kit", "window.restore", {"还原", "還原", "元に戻す", "이전 크기로", "Wiederherstellen", "Restaurer", "Restaurar", "Restaurar", "Восстановить"}},
        {"kit", "menu.file", {"文件", "檔案", "ファイル", "파일", "Datei", "Fichier", "Archivo", "Arquivo", "Файл"}},
        {"app", "play", {"播放", "播放", "再生", "재생", "Start", "Lecture", "Tocar", "Tocar", "Играть"}},
        {"app", "take", {"换一遍", "換一遍", "別テイク", "다른 테이크", "Neue Version", "Autre prise", "Otra toma", "Outra versão", "Новый дубль"}},
        {"app", "invalid", {"请检查和弦与速度", "請檢查和弦與速度", "コードとテンポを確認", "코드와 템포 확인", "Akkorde und Tempo prüfen",
                            "Vérifiez les accords et le tempo", "Comprueba acordes y tempo", "Verifique acordes e andamento",
                            "Проверьте аккорды и темп"}},
        {"app", "identical", {"这一段没有可替换的音符，试试多选几拍。", "這一段沒有可替換的音符，試試多選幾拍。",
                              "別の演奏がないため、選択範囲を広げてください。", "바꿀 음이 없어요. 범위를 넓혀 보세요.",
                              "Keine andere Phrase verfügbar. Mehr Schläge auswählen.",
                              "Élargissez la sélection pour obtenir une autre phrase.", "No hay otra frase. Amplía la selección.",
                              "Não há outra frase. Amplie a seleção.", "Другого варианта нет. Расширьте выделение."}},
        {"app", "unavailableTone", {"预设不可用，正在播放原声", "預設無法使用，正在播放原音", "プリセットが見つかりません。原音で再生中",
                                    "프리셋을 사용할 수 없어 원음으로 재생 중", "Nicht verfügbar · Direktklang", "Indisponible · son direct",
                                    "No disponible · sonido directo", "Indisponível · som direto", "Недоступно · исходный звук"}},
        {"app", "vstFind", {"正在查找插件…", "正在尋找外掛…", "プラグインを検索中…", "플러그인 검색 중…", "Plug-in wird gesucht…",
                            "Recherche du plug-in…", "Buscando plug-in…", "Procurando plug-in…", "Поиск плагина…"}},
    };
    for (const Case& c : cases) {
        // Any name other than "kit" selects the app catalogue, so a misspelt name in the table
        // shows up as wrong texts, not as an error of its own.
        const dravo::CompiledCatalogue& data =
            std::string_view(c.catalogue) == "kit" ? dravo::kit_catalogue_data() : app_catalogue_data();
        for (std::size_t i = 0; i < 9; ++i) {
            SCOPED_TRACE(::testing::Message() << c.key << " " << i + 1);
            EXPECT_EQ(dravo::translate(data.catalog(dravo::kAllLanguages[i + 1]), c.key), c.texts[i]);
        }
    }
    // Russian uses different noun forms after 2 and after 5, as in "2 команды" and "5 команд", so
    // the count needs two separate keys.
    EXPECT_EQ(dravo::lookup_kit_text(Language::Russian, "command.count.few"), "{count} команды");
    EXPECT_EQ(dravo::lookup_kit_text(Language::Russian, "command.count.many"), "{count} команд");
}

TEST(CatalogueFiles, EnglishSamplesAndMissingKeys) {
    EXPECT_EQ(app_text(Language::German, "play"), "Start");
    EXPECT_EQ(app_text(Language::French, "take"), "Autre prise");
    // Language::None has no table of its own and gets the English text.
    EXPECT_EQ(app_text(Language::None, "take"), "New take");
    EXPECT_EQ(app_text(Language::English, "failed"), "Couldn’t read or save the file");
    EXPECT_EQ(app_text(Language::English, "hint"), "One chord per bar, or split a bar with spaces between barlines.");
    EXPECT_EQ(dravo::lookup_kit_text(Language::English, "sparkline.summary"), "Latest: {latest}  (min {min} · max {max})");
    EXPECT_EQ(dravo::lookup_kit_text(Language::English, "transport.starting"), "Starting...");
    // This holds whether a table has a row "VST3" with that same text or the lookup falls back to
    // the key.
    for (Language l : dravo::kAllLanguages) EXPECT_EQ(app_text(l, "VST3"), "VST3");
    const std::string_view key = "no-such-key";
    // Comparing the pointers, not the characters, shows that a missing key comes back as the very
    // view passed in. The result therefore lives only as long as the caller's key does.
    EXPECT_EQ(app_text(Language::German, key).data(), key.data());  // the caller's own bytes
}

// The product's faces, whose character maps together must hold every character of the
// catalogues: the UI font, the toolkit's default and the built-in CJK font.
TEST(CatalogueFiles, EveryCharacterIsInTheProductFaces) {
    // FreeType reads a memory face from the caller's buffer without copying it, so the
    // decompressed font has to stay alive until the faces are closed at the end of the test.
    const auto cjk = font_assets::decompress_brotli(font_assets::builtin_cjk_compressed());
    ASSERT_TRUE(cjk);
    const std::span<const std::uint8_t> faces[] = {font_assets::inter_regular(), gui::dejavu_sans_ttf(), *cjk};

    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    std::vector<FT_Face> open;
    for (const auto& bytes : faces) {
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
        open.push_back(face);
    }
    // Index 2 follows the order of the faces array. The family name confirms that the decompressed
    // bytes really are the CJK font.
    EXPECT_STREQ(open[2]->family_name, "Noto Sans CJK SC");
    // Gathering the characters in a set reports each missing one once, in code point order,
    // however many texts use it.
    std::set<char32_t> missing;
    std::size_t checked = 0;
    // Walks one text character by character. A failed ASSERT inside the lambda returns from the
    // lambda only, so an invalid sequence ends the check of that text while the remaining texts
    // are still examined.
    auto check = [&](std::string_view text) {
        for (std::size_t at = 0; at < text.size();) {
            const support::Utf8Char ch = support::decode_utf8_at(text, at);
            at += ch.length;
            ASSERT_TRUE(ch.valid);
            // A line break is layout and needs no glyph, so it is neither looked up nor counted.
            if (ch.code_point == U'\n') continue;
            ++checked;
            bool found = false;
            // Glyph index 0 is FreeType's answer for a character the face lacks. One face with
            // another index is enough, and the faces after it are no longer asked.
            for (FT_Face face : open) found = found || FT_Get_Char_Index(face, ch.code_point) != 0;
            if (!found) missing.insert(ch.code_point);
        }
    };
    for (const Catalogue& c : catalogues()) {
        for (Language l : dravo::kAllLanguages) {
            for (const dravo::TextEntry& e : c.data->file_rows(l)) check(e.text);
        }
    }
    // Language names come from their own function and not from file_rows, so they get a separate
    // pass.
    for (Language l : dravo::kAllLanguages) check(dravo::language_display_name(l));
    // Closing the library also destroys the faces still open in it, so each face has to be
    // released before FT_Done_FreeType and not after.
    for (FT_Face face : open) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    // Guards against an empty success: if the tables yielded no text, nothing would be missing and
    // the test would pass without having looked at anything. The count includes repeated
    // characters.
    EXPECT_GT(checked, 10000u);
    for (char32_t cp : missing) ADD_FAILURE() << "no face has U+" << std::hex << std::uppercase << unsigned(cp);
}

}  // namespace
}  // namespace player_kit
