/*
 * Parses tab-separated text files and looks texts up by key, falling back from the chosen language
 * to English and then to the key itself. Each file becomes rows that view a string owned by the
 * parsed file. The compiled catalogue removes repeated English keys, indexes the rest by hash and
 * lays out each other language in the same row order. One index lookup therefore gives the
 * position to read in any of its tables. A catalogue without an index is searched row by row
 * instead.
 */
#include "dravo/i18n/catalog.hpp"

#include <bit>

#include "support/fnv1a.hpp"
#include "support/internal_error.hpp"
#include "support/unicode_text.hpp"

namespace dravo {
namespace {

// Slots are chosen from the low bits alone, so the high bits are folded into them first.
std::uint64_t hash_key(std::string_view key) {
    const std::uint64_t h = support::fnv1a64(key);
    return h ^ (h >> 29);
}

// Returns the first match. An unknown key and an entry with empty text look the same to the
// caller, and both make it fall back.
std::string_view search(std::span<const TextEntry> entries, std::string_view key) {
    for (const TextEntry& e : entries) {
        if (e.key == key) return e.text;
    }
    return {};
}

bool has_text(std::string_view text) { return !text.empty(); }

// Decodes the escapes of one text into `out`; false on an unknown escape, a trailing backslash or
// a raw tab (tabs inside a text must be written "\t").
bool unescape(std::string_view raw, std::string& out) {
    // Appends to `out` without clearing it, and on failure leaves the part decoded so far, so the
    // caller clears it before each text and drops it on false.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\t') return false;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i == raw.size()) return false;
        switch (raw[i]) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case '\\': out.push_back('\\'); break;
            default: return false;
        }
    }
    return true;
}

}  // namespace

KeyIndex::KeyIndex(std::span<const TextEntry> entries) : entries_(entries) {
    // Slots hold position + 1 as a 32-bit number, with 0 meaning free; this limit keeps that sum
    // in range.
    if (entries.size() >= 0x7fffffffu) throw support::InternalError("text catalogue too large to index");
    // At least two slots per entry, rounded up to a power of two so that a mask can replace the
    // modulo: 5 entries give 10, then 16 slots and mask 15. The table is at most half full, so a
    // probe always reaches a free slot and ends.
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(2, entries.size() * 2));
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (find(entries[i].key) != npos) continue;  // the first entry of a key wins
        // Starts at the key's home slot and steps forward, wrapping at the end, exactly as find
        // does; the two must stay in step.
        std::size_t s = hash_key(entries[i].key) & mask_;
        while (slots_[s] != 0) s = (s + 1) & mask_;
        slots_[s] = static_cast<std::uint32_t>(i + 1);
    }
}

std::size_t KeyIndex::find(std::string_view key) const {
    // An index without slots would leave the loop below nothing to read.
    if (slots_.empty()) return npos;
    for (std::size_t s = hash_key(key) & mask_;; s = (s + 1) & mask_) {
        const std::uint32_t v = slots_[s];
        if (v == 0) return npos;
        // Different keys can meet in one slot, so the whole key is compared before the position is
        // returned.
        if (entries_[v - 1].key == key) return v - 1;
    }
}

// The result may be `key` itself, so it must not be kept longer than the caller's key.
std::string_view translate(const TextCatalog& catalog, std::string_view key) {
    const bool other_language = catalog.language != Language::English;
    if (catalog.index) {
        const std::size_t i = catalog.index->find(key);
        if (i == KeyIndex::npos || i >= catalog.entries.size()) return key;
        if (other_language) {
            for (const LanguageTable& table : catalog.languages) {
                if (table.language != catalog.language) continue;
                // Reads by position, not by key, so an indexed catalogue needs tables in the order
                // of `entries`. A short table or an empty text leads on to English.
                if (i < table.entries.size() && has_text(table.entries[i].text)) return table.entries[i].text;
                break;
            }
        }
        return catalog.entries[i].text;
    }
    // Without an index each table is searched by key, so the tables need no common order.
    if (other_language) {
        for (const LanguageTable& table : catalog.languages) {
            if (table.language != catalog.language) continue;
            if (auto text = search(table.entries, key); has_text(text)) return text;
            break;
        }
    }
    if (auto text = search(catalog.entries, key); has_text(text)) return text;
    return key;
}

CatalogueFile parse_catalogue_file(std::string_view bytes) {
    CatalogueFile file;
    // The string sits behind a pointer so that the rows' views survive a move of the
    // CatalogueFile; a short string held directly could keep its characters inside the moved
    // object.
    file.storage = std::make_unique<std::string>();
    std::string& store = *file.storage;
    // Reserved once: rows point into it, so it must never reallocate. Unescaping only shrinks.
    store.reserve(bytes.size());
    std::string text;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // Accepts files with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;

        const std::size_t tab = line.find('\t');
        text.clear();
        // Order matters here: unescape fills `text` before its emptiness and encoding are tested.
        // Only the first tab separates; a second raw tab makes unescape fail. The key is stored as
        // written, without decoding escapes.
        if (tab == std::string_view::npos || tab == 0 || !unescape(line.substr(tab + 1), text) || text.empty() ||
            !support::is_valid_utf8(line.substr(0, tab)) || !support::is_valid_utf8(text)) {
            ++file.skipped;
            continue;
        }
        const std::size_t key_at = store.size();
        store.append(line.substr(0, tab));
        const std::size_t text_at = store.size();
        store.append(text);
        // `tab` is also the key's length. For key "ok" and text "Yes" in an empty store, the key
        // is at 0 with length 2 and the text at 2 with length 3.
        const std::string_view all = store;
        file.rows.push_back({all.substr(key_at, tab), all.substr(text_at, text.size())});
    }
    return file;
}

// files[0] must be English, and the others must follow the numeric order of Language.
CompiledCatalogue::CompiledCatalogue(std::span<const std::string_view, kLanguageCount> files)
    : english_(parse_catalogue_file(files[0])) {
    // English decides the keys: a repeated English key keeps its first row.
    {
        const KeyIndex first(english_.rows);
        std::vector<TextEntry> unique;
        unique.reserve(english_.rows.size());
        for (std::size_t i = 0; i < english_.rows.size(); ++i) {
            // A row stays only if the index answers with its own position. With keys a, b, a, the
            // third row finds position 0, so it is dropped and counted as skipped.
            if (first.find(english_.rows[i].key) == i) unique.push_back(english_.rows[i]);
            else ++english_.skipped;
        }
        english_.rows = std::move(unique);
    }
    // Built only after repeats are gone, since its positions must match the final English rows and
    // the tables aligned to them.
    index_ = KeyIndex(english_.rows);

    files_.reserve(kLanguageCount - 1);
    aligned_.reserve(kLanguageCount - 1);
    tables_.reserve(kLanguageCount - 1);
    for (std::size_t l = 1; l < kLanguageCount; ++l) {
        CatalogueFile file = parse_catalogue_file(files[l]);
        std::vector<TextEntry> aligned(english_.rows.size());
        // Every row starts with the English key and no text. If English has a, b, c and a file
        // gives c and a, row b stays empty and translate shows English for it.
        for (std::size_t i = 0; i < aligned.size(); ++i) aligned[i].key = english_.rows[i].key;
        for (const TextEntry& row : file.rows) {
            const std::size_t i = index_.find(row.key);
            if (i == KeyIndex::npos || !aligned[i].text.empty()) {
                ++file.skipped;  // a key English lacks, or one this file already gave
                continue;
            }
            aligned[i].text = row.text;
        }
        // The aligned texts point into this file's storage, so the file is kept along with them.
        files_.push_back(std::move(file));
        aligned_.push_back(std::move(aligned));
        tables_.push_back({static_cast<Language>(l), aligned_.back()});
    }
}

// The result holds a pointer to this object's index, so it must not outlive the catalogue.
TextCatalog CompiledCatalogue::catalog(Language language) const {
    return {english_.rows, tables_, language, &index_};
}

// Other languages come back in file order before alignment, still with repeated or unknown keys;
// English comes without its repeats. files_ starts at language 1, hence l - 1.
std::span<const TextEntry> CompiledCatalogue::file_rows(Language language) const {
    const auto l = static_cast<std::size_t>(language);
    if (l == 0) return english_.rows;
    return l < kLanguageCount ? std::span<const TextEntry>(files_[l - 1].rows) : std::span<const TextEntry>{};
}

// Adds up malformed lines and well-formed rows dropped as repeats or, outside English, as unknown
// keys.
std::size_t CompiledCatalogue::skipped_rows(Language language) const {
    const auto l = static_cast<std::size_t>(language);
    if (l == 0) return english_.skipped;
    return l < kLanguageCount ? files_[l - 1].skipped : 0;
}

}  // namespace dravo
