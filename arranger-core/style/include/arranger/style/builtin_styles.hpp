// The catalogue of the 54 built-in styles: their fixed order, serialised names, registry ids,
// English and Chinese names and descriptions, style families (menu groups), legacy guitar genres
// and strum rows. Every lookup reads a constant table; nothing here holds state.
//
//   auto id = arranger::style::builtin_style_id(BuiltinStyle::HeavyMetal);  // "metal"
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arranger/style/stroke_cell.hpp"
#include "support/error.hpp"

namespace arranger::style {

// The built-in styles in catalogue order; the numbers are stored in settings and recipes.
enum class BuiltinStyle : std::uint8_t {
    ModernPop = 0,
    PopRock = 1,
    SynthPop = 2,
    IndiePop = 3,
    Ballad = 4,
    ClassicRock = 5,
    Alternative = 6,
    IndieRock = 7,
    HardRock = 8,
    Punk = 9,
    GarageRock = 10,
    HeavyMetal = 11,
    ThrashMetal = 12,
    GrooveMetal = 13,
    AlternativeMetal = 14,
    ProgressiveMetal = 15,
    TraditionalBlues = 16,
    BluesRock = 17,
    Soul = 18,
    Funk = 19,
    Motown = 20,
    Swing = 21,
    Bebop = 22,
    CoolJazz = 23,
    JazzFusion = 24,
    SmoothJazz = 25,
    LatinJazz = 26,
    BoomBap = 27,
    Trap = 28,
    ModernHipHop = 29,
    ContemporaryRnB = 30,
    NeoSoul = 31,
    House = 32,
    Techno = 33,
    Trance = 34,
    DrumAndBass = 35,
    Downtempo = 36,
    Synthwave = 37,
    Folk = 38,
    Country = 39,
    Bluegrass = 40,
    Americana = 41,
    FolkRock = 42,
    Reggae = 43,
    Ska = 44,
    BossaNova = 45,
    Samba = 46,
    Salsa = 47,
    LatinPop = 48,
    Classical = 49,
    Orchestral = 50,
    Cinematic = 51,
    Ambient = 52,
    World = 53,
};

inline constexpr std::size_t kBuiltinStyleCount = 54;
// The byte that stands for "no built-in style" (a custom style) where a byte is stored.
inline constexpr std::uint8_t kNoBuiltinStyle = 54;

// Style families group the styles in the style menu. The legacy profiles and compatibility styles
// use 0..=6; the built-in styles 0, 1, 2, 5 and 7..=12; OtherStyles is only a keyboard family.
enum class StyleFamily : std::uint8_t {
    Rock = 0,
    Pop = 1,
    Jazz = 2,
    Blues = 3,
    Funk = 4,
    Metal = 5,
    Country = 6,
    BluesAndSoul = 7,
    HipHopAndRnB = 8,
    Electronic = 9,
    FolkAndCountry = 10,
    LatinAndReggae = 11,
    CinematicAndTraditional = 12,
    OtherStyles = 13,
};

inline constexpr std::size_t kStyleFamilyCount = 14;

// The ten legacy genres; every built-in style has one, and each has a legacy profile.
enum class GuitarGenre : std::uint8_t {
    Rock = 0,
    Pop = 1,
    Blues = 2,
    Metal = 3,
    Indie = 4,
    Funk = 5,
    Punk = 6,
    Country = 7,
    Alternative = 8,
    Jazz = 9,
};

inline constexpr std::size_t kGuitarGenreCount = 10;

struct StyleManifest;

// Throws support::InternalError for a byte outside 0..=53; otherwise the style.
BuiltinStyle builtin_style_from_index(std::uint8_t index);

// Lookups. A style or family outside its table is a broken invariant (support::InternalError).
std::string_view builtin_style_id(BuiltinStyle style);
std::string_view builtin_style_serialised_name(BuiltinStyle style);
StyleFamily builtin_style_family(BuiltinStyle style);
GuitarGenre legacy_genre_of_builtin_style(BuiltinStyle style);
// The style's strum row: one four-beat cycle of stroke cells in slot order.
std::span<const StrokeCell> builtin_style_strum_steps(BuiltinStyle style);

// Chinese when the first '-'-separated subtag of the locale is "zh" in any ASCII case (zh, ZH,
// zh-CN, zh-Hant-TW); English for every other locale, the empty one included.
bool is_chinese_locale(std::string_view locale);
std::string_view localized_builtin_style_name(BuiltinStyle style, std::string_view locale);
std::string_view localized_builtin_style_description(BuiltinStyle style, std::string_view locale);
std::string_view localized_style_family_name(StyleFamily family, std::string_view locale);

// Readers of settings documents: the name must equal a serialised name byte for byte.
enum class BuiltinStyleNameErrorKind : std::uint8_t { UnknownVariant };
struct BuiltinStyleNameError {
    BuiltinStyleNameErrorKind kind;
    std::string message;  // "unknown variant `x`, expected one of `modern_pop`, `pop_rock`, ..."
    bool operator==(const BuiltinStyleNameError&) const = default;
};
// What a reader expects where a style name belongs, for its invalid-type messages.
inline constexpr std::string_view kBuiltinStyleNameExpecting = "variant identifier";
std::expected<BuiltinStyle, BuiltinStyleNameError> parse_builtin_style_name(std::string_view text);

// "rock" ... "jazz", byte for byte (case matters); nullopt for any other text.
std::optional<GuitarGenre> parse_guitar_genre_id(std::string_view text);
std::string_view guitar_genre_id(GuitarGenre genre);

// The family keyboard comping uses for a manifest: Blues and Funk fold into Blues & Soul,
// Country into Folk & Country; without a family, the genre whose id is the manifest's id decides
// (OtherStyles when the id names no genre).
StyleFamily keyboard_family_of_style(const StyleManifest& manifest);

}  // namespace arranger::style
