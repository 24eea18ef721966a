// Text catalogues: an English table and one table per further language, all over the same keys,
// looked up in the active language, then English, then the key itself.
//
//   dravo::TextCatalog cat = dravo::kit_catalogue(dravo::or_english(dravo::active_language(ctx)));
//   std::string_view close = dravo::translate(cat, "window.close");
//
// Compiled catalogues come from data files, one per language: UTF-8 rows "key<TAB>text" in the
// English table's order, "#" comment lines and blank lines between them, and the escapes "\n",
// "\t" and "\\" in texts. A row that cannot be read (no tab, an empty key or text, a bad escape,
// invalid UTF-8, a key English lacks or one seen before) is skipped and counted; its key then
// shows English.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dravo/i18n/language.hpp"

namespace dravo {

struct TextEntry {
    std::string_view key;
    std::string_view text;
    bool operator==(const TextEntry&) const = default;
};

struct LanguageTable {
    Language language = Language::None;
    std::span<const TextEntry> entries;
};

// Positions of keys in one table; lookups never allocate.
class KeyIndex {
public:
    KeyIndex() = default;
    explicit KeyIndex(std::span<const TextEntry> entries);
    // The position of the first entry with this key, or npos.
    std::size_t find(std::string_view key) const;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::vector<std::uint32_t> slots_;  // position + 1; 0 is empty
    std::span<const TextEntry> entries_;
    std::size_t mask_ = 0;
};

struct TextCatalog {
    std::span<const TextEntry> entries;         // the default (English) table
    std::span<const LanguageTable> languages;
    Language language = Language::English;     // the table to look in first
    // When set: an index of `entries`, and every language table holds the entry of position i
    // at position i (an empty text where it has none). Null: tables are searched in order.
    const KeyIndex* index = nullptr;
};

// The text of `key` in the catalogue's language, else in English, else `key` itself. The result
// refers to the catalogue's storage or to `key`.
std::string_view translate(const TextCatalog& catalog, std::string_view key);

// One data file read into rows.
struct CatalogueFile {
    std::vector<TextEntry> rows;  // views into `storage`
    std::size_t skipped = 0;      // rows that could not be read
    std::unique_ptr<std::string> storage;
};
CatalogueFile parse_catalogue_file(std::string_view bytes);

// Ten data files (English first, then zh-CN to ru) built into one catalogue with one key index.
class CompiledCatalogue {
public:
    explicit CompiledCatalogue(std::span<const std::string_view, kLanguageCount> files);
    CompiledCatalogue(const CompiledCatalogue&) = delete;
    CompiledCatalogue& operator=(const CompiledCatalogue&) = delete;

    TextCatalog catalog(Language language) const;
    std::span<const TextEntry> english() const { return english_.rows; }
    // The entries of one language as its file holds them, in file order.
    std::span<const TextEntry> file_rows(Language language) const;
    // Rows of one language's file that were skipped (English's included).
    std::size_t skipped_rows(Language language) const;

private:
    CatalogueFile english_;
    std::vector<CatalogueFile> files_;                  // languages 1 to 9
    std::vector<std::vector<TextEntry>> aligned_;       // languages 1 to 9, by English position
    std::vector<LanguageTable> tables_;
    KeyIndex index_;
};

}  // namespace dravo
