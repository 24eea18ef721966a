/*
 * Follows interface texts from raw file bytes to the string shown: rows are parsed, lined up by
 * key with the English ones, and looked up with English and then the key itself as fallbacks.
 * Small hand-made tables test each step alone, and the last test runs the kit's own data through
 * the same path. Rows that can't be used are counted, not reported as errors, so the counts are
 * checked along with the texts.
 */
#include "dravo/i18n/catalog.hpp"

#include <array>

#include <gtest/gtest.h>

#include "dravo/i18n/kit_catalogue.hpp"

namespace dravo {
namespace {

TEST(Translate, LooksInTheLanguageThenEnglishThenReturnsTheKey) {
    const TextEntry english[] = {{"a", "A"}, {"b", "B"}};
    const TextEntry russian[] = {{"a", "А"}};
    // A second table for the same language must be ignored, even for a key that the first one
    // lacks.
    const TextEntry russian_again[] = {{"b", "never read"}};
    const LanguageTable tables[] = {{Language::Russian, russian}, {Language::Russian, russian_again}};
    TextCatalog cat{english, tables, Language::Russian, nullptr};
    EXPECT_EQ(translate(cat, "a"), "А");
    EXPECT_EQ(translate(cat, "b"), "B");  // only the first Russian table is searched
    EXPECT_EQ(translate(cat, "zzz"), "zzz");
    cat.language = Language::English;
    EXPECT_EQ(translate(cat, "a"), "A");
    // No language at all behaves like English.
    cat.language = Language::None;
    EXPECT_EQ(translate(cat, "a"), "A");
}

// English goes straight to the base list, so a table tagged as English can't override it.
TEST(Translate, EnglishNeverSearchesALanguageTable) {
    const TextEntry english[] = {{"a", "A"}};
    const TextEntry tagged_english[] = {{"a", "wrong"}};
    const LanguageTable tables[] = {{Language::English, tagged_english}};
    EXPECT_EQ(translate(TextCatalog{english, tables, Language::English, nullptr}, "a"), "A");
}

TEST(CatalogueFile, ReadsRowsEscapesAndCommentsAndCountsBadRows) {
    const std::string_view bytes =
        "# header comment\n"
        "one\tFirst\n"
        "\n"
        "two\tLine\\nbreak and \\t tab and \\\\ slash\r\n"
        "no tab here\n"
        "bad\tescape \\x\n"
        "trailing\tslash\\\n"
        "\tno key\n"
        "empty\t\n"
        "raw\ttab\there\n"
        "utf\t\xC3\x28\n"
        "three\tÜber…";
    const CatalogueFile file = parse_catalogue_file(bytes);
    ASSERT_EQ(file.rows.size(), 3u);
    EXPECT_EQ(file.rows[0], (TextEntry{"one", "First"}));
    EXPECT_EQ(file.rows[1], (TextEntry{"two", "Line\nbreak and \t tab and \\ slash"}));
    EXPECT_EQ(file.rows[2], (TextEntry{"three", "Über…"}));
    // The seven rows are: no tab, unknown escape, lone backslash at the end, empty key, empty
    // text, a raw second tab and invalid UTF-8. The comment and the blank line are not counted.
    EXPECT_EQ(file.skipped, 7u);
}

TEST(CompiledCatalogue, AlignsTablesByKeyAndFallsBackThroughHoles) {
    std::array<std::string_view, kLanguageCount> files;
    files.fill("");
    // The place in the array selects the language, with English at 0. Its keys define the table,
    // and the first of two equal keys wins.
    files[0] = "a\tA\nb\tB\nc\tC\na\tduplicate\n";
    files[5] = "c\tC-de\na\tA-de\nnew\tnot an English key\nc\tagain\nb\x01\n";  // German
    const CompiledCatalogue cat(files);
    EXPECT_EQ(cat.english().size(), 3u);
    EXPECT_EQ(cat.skipped_rows(Language::English), 1u);
    // The three are the key that English lacks, the second "c" and the "b" row, which has no tab.
    // So "b" remains a hole.
    EXPECT_EQ(cat.skipped_rows(Language::German), 3u);
    const TextCatalog de = cat.catalog(Language::German);
    EXPECT_EQ(translate(de, "a"), "A-de");
    EXPECT_EQ(translate(de, "b"), "B");  // a hole shows English
    EXPECT_EQ(translate(de, "c"), "C-de");
    EXPECT_EQ(translate(de, "new"), "new");
    // An empty file is a valid language in which each text falls back to English.
    EXPECT_EQ(translate(cat.catalog(Language::Korean), "a"), "A");
}

TEST(KitCatalogue, LooksUpWindowTextsAndFallsBackToTheKey) {
    EXPECT_EQ(lookup_kit_text(Language::English, "window.close"), "Close");
    EXPECT_EQ(lookup_kit_text(Language::None, "menu.file"), "File");
    EXPECT_EQ(lookup_kit_text(Language::German, "window.close"), "Schließen");
    // The placeholder comes back as it is; lookup fills in no number.
    EXPECT_EQ(lookup_kit_text(Language::Russian, "command.count.few"), "{count} команды");
    EXPECT_EQ(lookup_kit_text(Language::Russian, "no.such.key"), "no.such.key");
    // Guards the kit's own data: a malformed, repeated or unknown row in any language fails here,
    // with the language code in the message.
    for (Language l : kAllLanguages) EXPECT_EQ(kit_catalogue_data().skipped_rows(l), 0u) << language_code(l);
}

}  // namespace
}  // namespace dravo
