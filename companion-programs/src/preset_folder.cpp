/*
 * Finds the presets in a product's folder, lists them by name and fetches one again by the digest
 * of its content. Listing and lookup share walk_preset_folder(), so both see the files in the same
 * order and under the same limits. The walk reads and hashes each file, and its visitor decides
 * whether to parse the bytes, keep them or stop. An entry holds the digest and not a path, so a
 * file that is renamed can still be found, while one that is edited becomes another program.
 */
#include "companion_programs/preset_folder.hpp"

#include <algorithm>
#include <set>
#include <span>

#include "companion_programs/preset_document.hpp"
#include "companion_programs/rack_preset.hpp"
#include "platform/preset_files.hpp"
#include "support/ascii.hpp"
#include "support/sha256.hpp"
#include "support/unicode_text.hpp"

namespace companion_programs {
namespace {

struct Candidate {
    std::string text;  // the name as UTF-8, unrepresentable bytes as U+FFFD: the sort key
    std::string raw;   // the name on disk
};

// Each undecodable sequence becomes one U+FFFD and the loop moves on by the decoder's length,
// which must be at least 1 even then or the loop would not end.
std::string lossy_utf8(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();) {
        const support::Utf8Char c = support::decode_utf8_at(raw, at);
        if (c.valid) text.append(raw.substr(at, c.length));
        else text.append("\xEF\xBF\xBD");
        at += c.length;
    }
    return text;
}

// Only the file name is lowered, so `extension` must be given in lower case: "A.PMPRESET.JSON"
// matches ".pmpreset.json".
bool has_extension(std::string_view text, std::string_view extension) {
    if (text.size() < extension.size()) return false;
    const std::string_view tail = text.substr(text.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(),
                      [](char a, char b) { return support::ascii_lower(a) == b; });
}

PresetDigest digest_of(std::string_view bytes) {
    const std::string hex = support::sha256_hex(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // Takes lower-case hex only: 'f' gives 15, so "3f" becomes 3 << 4 | 15 = 63. An upper-case
    // digit would give a wrong value.
    const auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    PresetDigest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return digest;
}

// The name comes from inside a document, so it can be blank, overlong or unclean; such a preset is
// left out of the list but can still be found by digest.
bool is_listable_name(std::string_view name) {
    return !support::is_blank(name) && name.size() <= kMaxPresetNameBytes && support::is_clean_text(name);
}

// Visits each file the walk reads, in name order and within the walk's bounds; the visitor gets
// the bytes and their digest (first copies only) and returns false to end the walk.
template <typename Visit>
void walk_preset_folder(CompanionProduct product, Visit&& visit) {
    const auto location = companion_preset_location(product);
    if (!location) return;
    const auto folder = platform::PresetFolder::open(location->folder);
    if (!folder) return;
    std::vector<Candidate> candidates;
    for (std::string& raw : folder->list_file_names(kMaxFolderEntries)) {
        std::string text = lossy_utf8(raw);
        if (has_extension(text, location->extension)) candidates.push_back({std::move(text), std::move(raw)});
    }
    // Different raw names can share one text once their bad bytes are replaced; the stable sort
    // leaves those in listing order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.text < b.text; });
    // The cut comes after the sort, so it keeps the first names in order and not whichever the
    // listing gave first.
    if (candidates.size() > kMaxPresetFiles) candidates.resize(kMaxPresetFiles);

    const std::uint64_t largest = largest_preset_file(product);
    // read_file() lowers this as it goes. A file too big for what is left is skipped and a smaller
    // one after it may still fit; copies use up budget too, being read before they are recognised.
    std::uint64_t budget = kWalkByteBudget;
    std::set<PresetDigest> seen;
    for (const Candidate& candidate : candidates) {
        // Opens by the raw name, since the text may no longer match what is on disk.
        std::optional<std::string> bytes = folder->read_file(candidate.raw, largest, budget);
        if (!bytes) continue;
        const PresetDigest digest = digest_of(*bytes);
        if (!seen.insert(digest).second) continue;
        if (!visit(*bytes, digest)) return;
    }
}

}  // namespace

std::optional<std::string> read_preset_document_name(CompanionProduct product, std::string_view bytes) {
    if (product != CompanionProduct::Pelmora) return std::nullopt;
    auto document = parse_preset_document(bytes);
    // The rack state is thrown away: converting it only proves the preset would load, so one
    // naming an unknown module is not listed.
    if (!document || !rack_state_from_document(*document)) return std::nullopt;
    return std::move(document->name);
}

namespace detail {

void list_preset_folder_observed(CompanionProduct product, const std::atomic<bool>& cancel,
                                 std::vector<ProgramEntry>& entries,
                                 support::json::FunctionRef<void()> after_file_hashed) {
    // Only Pelmora documents are understood: any other product's walk could only read and hash
    // files to list nothing.
    if (product != CompanionProduct::Pelmora) return;
    // Cancellation is looked at once per new file, after its hashing and before its parsing, so a
    // cancelled walk may still read a file before it ends.
    walk_preset_folder(product, [&](std::string& bytes, const PresetDigest& digest) {
        after_file_hashed();
        if (cancel.load(std::memory_order_relaxed)) return false;
        auto name = read_preset_document_name(product, bytes);
        // Entries are appended, never cleared, and two files with the same name but different
        // content are both listed.
        if (name && is_listable_name(*name)) entries.push_back({std::move(*name), UserProgram{digest}});
        return true;
    });
}

}  // namespace detail

void list_preset_folder(CompanionProduct product, const std::atomic<bool>& cancel,
                        std::vector<ProgramEntry>& entries) {
    detail::list_preset_folder_observed(product, cancel, entries, [] {});
}

std::optional<std::string> find_preset_by_digest(CompanionProduct product, const PresetDigest& wanted) {
    std::optional<std::string> found;
    walk_preset_folder(product, [&](std::string& bytes, const PresetDigest& digest) {
        if (digest != wanted) return true;
        // Moving the bytes out of the walk is fine because returning false ends it at once.
        found = std::move(bytes);
        return false;
    });
    return found;
}

std::vector<ProgramEntry> list_companion_programs(CompanionProduct product, const std::atomic<bool>& cancel) {
    // Factory entries come first and the user's follow in file name order.
    std::vector<ProgramEntry> entries = factory_program_names(product);
    list_preset_folder(product, cancel, entries);
    return entries;
}

}  // namespace companion_programs
