/*
 * Chooses the font and size for a studio label from the family asked for and the characters in its
 * text. "ui" goes straight to the interface font, Latin text keeps its family, and other text
 * walks a chain of CJK faces until one holds every character. The faces' character lists are
 * turned into sorted sets before use, so each test is a binary search per character. When no face
 * fits, or the chosen family is not available in the context, the interface font is used at a
 * capped size.
 */
#include "dravo/fonts/studio_label.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "dravo/fonts/fonts.hpp"
#include "support/unicode_text.hpp"

namespace dravo {

namespace {

// A chosen face draws at one of these two sizes; the size the caller passed is then ignored.
struct CjkFace {
    std::string_view family;
    std::string_view characters;
    float size;
    float compact_size;
};

// The display faces draw at their own sizes: their few characters were cut for those.
constexpr std::array<CjkFace, 4> kCjkFaces = {{{"brush", kBrushCharacters, 27.0f, 17.5f},
                                               {"stamp", kStampCharacters, 26.0f, 17.0f},
                                               {"engraved", kEngravedCharacters, 21.0f, 15.0f},
                                               {"block", kBlockCharacters, 19.0f, 14.0f}}};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a three-byte character
// counts once, by its lead byte.
constexpr std::size_t count_characters(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char b) { return (b & 0xC0) != 0x80; }));
}

// Capacity of every CodePointSet. Its constructor stores without a bounds check, so the assertion
// below stops the build when a face's list outgrows this; raise the number then.
constexpr std::size_t kMaxFaceCharacters = 160;
static_assert(std::all_of(kCjkFaces.begin(), kCjkFaces.end(),
                          [](const CjkFace& f) { return count_characters(f.characters) <= kMaxFaceCharacters; }));

// A face's characters as sorted code points, so a label's characters are looked up rather than
// searched for in the UTF-8 text (the lookup runs for every studio label of every frame).
class CodePointSet {
public:
    explicit CodePointSet(std::string_view characters) {
        for (std::size_t at = 0; at < characters.size();) {
            const support::Utf8Char u = support::decode_utf8_at(characters, at);
            points_[count_++] = u.code_point;
            at += u.length;
        }
        // Only the filled part is sorted. The unused tail is zeros, which would move to the front
        // and push real code points out of the searched range.
        std::sort(points_.begin(), points_.begin() + count_);
    }
    bool contains(char32_t c) const { return std::binary_search(points_.begin(), points_.begin() + count_, c); }

private:
    std::array<char32_t, kMaxFaceCharacters> points_{};
    std::size_t count_ = 0;
};

// The result points into kCjkFaces itself, which face_holds needs; an unknown family gives null.
const CjkFace* cjk_face(std::string_view family) {
    for (const CjkFace& f : kCjkFaces)
        if (f.family == family) return &f;
    return nullptr;
}

// Built once, before any label is drawn, so the lookup never allocates or waits.
const std::array<CodePointSet, 4> kCjkSets = {
    CodePointSet(kCjkFaces[0].characters), CodePointSet(kCjkFaces[1].characters),
    CodePointSet(kCjkFaces[2].characters), CodePointSet(kCjkFaces[3].characters)};

// `face` must be an element of kCjkFaces, not a copy: its distance from the start of the array
// selects the set, so "engraved" at position 2 uses kCjkSets[2]. Both arrays must keep the same
// order. Empty text counts as held.
bool face_holds(const CjkFace& face, std::string_view text) {
    const CodePointSet& set = kCjkSets[static_cast<std::size_t>(&face - kCjkFaces.data())];
    for (std::size_t at = 0; at < text.size();) {
        const support::Utf8Char u = support::decode_utf8_at(text, at);
        if (!u.valid || !set.contains(u.code_point)) return false;
        at += u.length;
    }
    return true;
}

// The limit itself is excluded, and empty text passes.
bool all_below(std::string_view text, char32_t limit) {
    for (std::size_t at = 0; at < text.size();) {
        const support::Utf8Char u = support::decode_utf8_at(text, at);
        if (u.code_point >= limit) return false;
        at += u.length;
    }
    return true;
}

// Caps the size but never raises it: 27 becomes 18, or 14 when compact, while 12 stays 12.
gui::FontId ui_fallback(const gui::Ui& ui, float size, bool compact) {
    return font_id_for_family(ui, std::min(size, compact ? 14.0f : 18.0f));
}

gui::FontId resolve_family(const gui::Ui& ui, std::string_view family, float size, bool compact) {
    if (family != "ui" && font_family_available(ui.ctx(), family)) return {size, std::string(family)};
    return ui_fallback(ui, size, compact);
}

}  // namespace

// The order is the preference, as the first face holding the whole text wins. Each name must exist
// in kCjkFaces, because studio_label_font uses the face found without a null check.
std::span<const std::string_view> studio_cjk_chain(std::string_view family) {
    static constexpr std::array<std::string_view, 3> kScriptChain = {"brush", "engraved", "block"};
    static constexpr std::array<std::string_view, 2> kBarlowChain = {"stamp", "block"};
    static constexpr std::array<std::string_view, 2> kSerifChain = {"engraved", "block"};
    static constexpr std::array<std::string_view, 1> kOtherChain = {"block"};
    if (family == "script") return kScriptChain;
    if (family == "barlow") return kBarlowChain;
    if (family == "serif") return kSerifChain;
    return kOtherChain;
}

std::string_view studio_face_characters(std::string_view family) {
    const CjkFace* face = cjk_face(family);
    return face ? face->characters : std::string_view{};
}

// Accepts everything below U+0250 plus the non-breaking hyphen, the en dash and the right single
// quote, so such punctuation does not send a Latin label to the CJK faces. An empty label is Latin
// too.
bool is_latin_label(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const support::Utf8Char u = support::decode_utf8_at(text, at);
        const char32_t c = u.code_point;
        if (c >= 0x250 && c != 0x2011 && c != 0x2013 && c != 0x2019) return false;
        at += u.length;
    }
    return true;
}

gui::FontId studio_label_font(const gui::Ui& ui, std::string_view family, std::string_view text, float size,
                              bool compact) {
    // "ui" wins over any script: the caller asked for the interface font outright.
    if (family == "ui") return ui_fallback(ui, size, compact);
    // "mono" is answered before resolve_family, so it skips the availability test and keeps the
    // full size.
    if (is_latin_label(text)) {
        if (family == "mono") return {size, std::string(gui::kMonospace)};
        return resolve_family(ui, family, size, compact);
    }
    // Lobster has Latin, Greek and Cyrillic.
    if (family == "script" && all_below(text, 0x530)) return resolve_family(ui, family, size, compact);
    // For "serif" this tries "engraved" at 21 (15 compact), then "block" at 19 (14 compact). One
    // missing character rejects a face for the whole label.
    for (const std::string_view name : studio_cjk_chain(family)) {
        const CjkFace* face = cjk_face(name);
        if (face_holds(*face, text))
            return resolve_family(ui, face->family, compact ? face->compact_size : face->size, compact);
    }
    return ui_fallback(ui, size, compact);
}

}  // namespace dravo
