// Fonts: named font data, families of fonts in fallback order, and the font id text is laid out
// in. A context starts with the toolkit's default set (DejaVu Sans for "Proportional", DejaVu Sans
// Mono for "Monospace", each the other's fallback) and takes a new set with set_fonts.
//
//   gui::FontDefinitions defs = gui::FontDefinitions::defaults();
//   defs.add("ui-regular", gui::FontData::from_bytes(bytes), "Proportional", gui::FontPriority::First);
//   ctx.set_fonts(std::move(defs));
//
// Font data that FreeType cannot read (truncated, not a font, a face index or family name the
// file lacks) is passed over when the fonts are built; the family keeps its other fonts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

inline constexpr std::string_view kProportional = "Proportional";
inline constexpr std::string_view kMonospace = "Monospace";

struct FontData {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    // The face of a collection: by family name when `face_family` is set ("Noto Sans CJK SC"),
    // else by index.
    int face_index = 0;
    std::string face_family;

    static FontData from_bytes(std::vector<std::uint8_t> bytes, int face_index = 0);
    // Bytes that live as long as the program (embedded data); not copied.
    static FontData from_static(std::span<const std::uint8_t> bytes, int face_index = 0);
};

enum class FontPriority : std::uint8_t { First, Last };

struct FontDefinitions {
    std::map<std::string, FontData, std::less<>> font_data;
    // Family name to font names, most preferred first.
    std::map<std::string, std::vector<std::string>, std::less<>> families;
    // Characters baked from the first build in every font that has them, beyond the standard
    // sets (the program's text catalogues, so no label waits a frame for its glyphs). UTF-8.
    std::string preload_text;

    // Adds (or replaces) the named data and puts the name first or last in the family, creating
    // the family when needed. A name already in the family moves.
    void add(std::string name, FontData data, std::string_view family, FontPriority priority);
    bool family_exists(std::string_view family) const { return families.contains(family); }

    // The toolkit's default set: the committed DejaVu Sans and DejaVu Sans Mono.
    static FontDefinitions defaults();
};

struct FontId {
    float size = 13.0f;  // em size in points
    std::string family{kProportional};
    bool operator==(const FontId&) const = default;
};

// The embedded default font files.
std::span<const std::uint8_t> dejavu_sans_ttf();
std::span<const std::uint8_t> dejavu_sans_mono_ttf();

}  // namespace gui
