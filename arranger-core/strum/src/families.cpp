/*
 * Decides which strum family or pattern number a style gets, or why it gets none. A table with one
 * row per built-in style answers both questions: strum_family_for_style refuses styles whose
 * family is marked kRefused, while catalog_strum_pattern gives every built-in style a pattern and
 * also serves custom styles through their phrase recipe. strum_pattern_for_style builds on the
 * latter and reduces the outcome to a yes or no. Refusals are returned as errors that carry the
 * manifest's id.
 */
#include "arranger/strum/families.hpp"

#include <algorithm>
#include <array>

#include "arranger/style/builtin_styles.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;

// These texts reach the caller inside the GuitarPlanError, so they are part of what a refusal
// reports and not just internal labels.
constexpr std::string_view kElectronic =
    "electronic-family guitar texture not yet authored; no silent generic fallback";
constexpr std::string_view kRockMetal =
    "fast/muted rock-metal guitar gestures are not admitted by this ordinary clean-strum slice";
constexpr std::string_view kBebop = "fast bebop chordal policy not yet authored";
constexpr std::string_view kTrap = "trap guitar pattern not yet authored";
constexpr std::string_view kBluegrass = "bluegrass cross-picking is not a strummed-guitar substitution";
constexpr std::string_view kFastLatin = "fast Latin guitar hand pattern not yet authored";
constexpr std::string_view kBeyondSlice =
    "this family requires a declared guitar role/technique beyond this slice";

// Families 0..=8; a refusal where the family is kRefused.
constexpr std::uint8_t kRefused = 0xFF;

// The pattern is filled in even on refused rows, because catalog_strum_pattern never looks at the
// family. Authored rows repeat their family number as the pattern, 0..8, and refused rows use
// 9..26.
struct StyleRow {
    std::uint8_t family;
    std::string_view refusal;  // empty when the family is authored
    std::uint8_t pattern;
};

// In BuiltinStyle order.
constexpr std::array<StyleRow, style::kBuiltinStyleCount> kStyleRows{{
    {0, {}, 0},                      // modern_pop
    {0, {}, 0},                      // pop_rock
    {kRefused, kElectronic, 9},      // synth_pop
    {0, {}, 0},                      // indie_pop
    {0, {}, 0},                      // ballad
    {1, {}, 1},                      // classic_rock
    {1, {}, 1},                      // alternative
    {1, {}, 1},                      // indie_rock
    {kRefused, kRockMetal, 14},      // hard_rock
    {kRefused, kRockMetal, 15},      // punk
    {1, {}, 1},                      // garage_rock
    {kRefused, kRockMetal, 16},      // heavy_metal
    {kRefused, kRockMetal, 16},      // thrash_metal
    {kRefused, kRockMetal, 17},      // groove_metal
    {kRefused, kRockMetal, 17},      // alternative_metal
    {kRefused, kRockMetal, 18},      // progressive_metal
    {2, {}, 2},                      // traditional_blues
    {1, {}, 1},                      // blues_rock
    {8, {}, 8},                      // soul
    {3, {}, 3},                      // funk
    {8, {}, 8},                      // motown
    {4, {}, 4},                      // swing
    {kRefused, kBebop, 19},          // bebop
    {4, {}, 4},                      // cool_jazz
    {4, {}, 4},                      // jazz_fusion
    {4, {}, 4},                      // smooth_jazz
    {4, {}, 4},                      // latin_jazz
    {8, {}, 8},                      // boom_bap
    {kRefused, kTrap, 20},           // trap
    {8, {}, 8},                      // modern_hip_hop
    {8, {}, 8},                      // contemporary_rn_b
    {8, {}, 8},                      // neo_soul
    {kRefused, kElectronic, 10},     // house
    {kRefused, kElectronic, 11},     // techno
    {kRefused, kElectronic, 9},      // trance
    {kRefused, kElectronic, 12},     // drum_and_bass
    {kRefused, kElectronic, 13},     // downtempo
    {kRefused, kElectronic, 9},      // synthwave
    {5, {}, 5},                      // folk
    {5, {}, 5},                      // country
    {kRefused, kBluegrass, 21},      // bluegrass
    {5, {}, 5},                      // americana
    {1, {}, 1},                      // folk_rock
    {6, {}, 6},                      // reggae
    {6, {}, 6},                      // ska
    {7, {}, 7},                      // bossa_nova
    {kRefused, kFastLatin, 22},      // samba
    {kRefused, kFastLatin, 23},      // salsa
    {0, {}, 0},                      // latin_pop
    {kRefused, kBeyondSlice, 24},    // classical
    {kRefused, kBeyondSlice, 25},    // orchestral
    {8, {}, 8},                      // cinematic
    {8, {}, 8},                      // ambient
    {kRefused, kBeyondSlice, 26},    // world
}};

// Custom styles by phrase recipe 0..=16.
constexpr std::array<std::uint8_t, 17> kPatternOfPhraseRecipe{
    1, 1, 15, 1, 1, 0, 0, 0, 2, 2, 1, 4, 4, 4, 3, 16, 5,
};

// Also the upper bound in catalog_strum_pattern, where any larger family number is cut down to it.
constexpr std::uint8_t kStyleFamilyNone = 13;  // a manifest without a family reads as 13

// Indexes by the enum's value, so the rows must keep the enum's order. Too many rows would not
// compile, but a missing one would leave a zeroed row at the end, which reads as an authored
// family 0.
const StyleRow& row_of(BuiltinStyle style) { return kStyleRows[static_cast<std::size_t>(style)]; }

}  // namespace

// Puts the manifest's id next to the message, so each refusal says which style it concerns.
GuitarPlanError style_refusal(const style::StyleManifest& manifest, std::string_view message) {
    return GuitarPlanError::style(manifest.id.view(), message);
}

// The stricter of the two lookups: it wants the exact recipe revision, a catalog recipe and an
// authored family, checked in that order, so an outdated manifest reports its revision first.
std::expected<StrumChoice, GuitarPlanError> strum_family_for_style(
    const style::StyleManifest& manifest) {
    if (manifest.recipe_revision != style::kCatalogRecipeRevision) {
        return std::unexpected(
            style_refusal(manifest, "this planner authors captured catalog revision4 only"));
    }
    const auto& recipe = manifest.engine.catalog_recipe;
    if (!recipe) {
        return std::unexpected(style_refusal(manifest, "no explicit catalog guitar recipe mapping"));
    }
    const StyleRow& row = row_of(*recipe);
    if (row.family == kRefused) return std::unexpected(style_refusal(manifest, row.refusal));
    // The style family here is derived from the recipe, whereas catalog_strum_pattern takes it
    // from the manifest's own family field.
    return StrumChoice{1, kStrumFamilyChoice,
                       static_cast<std::uint8_t>(style::builtin_style_family(*recipe)), row.family};
}

// Accepts styles that strum_family_for_style refuses: hard rock has no authored family but gets
// pattern 14 here. The recipe revision is not checked either.
std::expected<StrumChoice, GuitarPlanError> catalog_strum_pattern(
    const style::StyleManifest& manifest) {
    std::uint8_t pattern = 0;
    if (const auto& recipe = manifest.engine.catalog_recipe) {
        // A catalog recipe wins over a phrase recipe when a manifest has both.
        pattern = row_of(*recipe).pattern;
    } else {
        const auto& phrase = manifest.engine.phrase_recipe;
        // The table covers recipes 0..16, so 16 gives pattern 5, while 17 or an absent recipe is
        // refused.
        if (!phrase || *phrase >= kPatternOfPhraseRecipe.size()) {
            return std::unexpected(
                style_refusal(manifest, "no declared catalog or phrase guitar role"));
        }
        pattern = kPatternOfPhraseRecipe[*phrase];
    }
    std::uint8_t family = kStyleFamilyNone;
    // The clamp keeps the stored family within 0..13, so 13 stands both for no family and for any
    // number from 13 up.
    if (manifest.family) family = std::min(static_cast<std::uint8_t>(*manifest.family), kStyleFamilyNone);
    return StrumChoice{1, kStrumPatternChoice, family, pattern};
}

// Three tests in turn: the style by name, then the pattern number, then the phrase recipe. A
// manifest with no usable recipe returns the error from catalog_strum_pattern instead of false.
std::expected<bool, GuitarPlanError> strum_pattern_for_style(const style::StyleManifest& manifest) {
    const auto pattern = catalog_strum_pattern(manifest);
    if (!pattern) return std::unexpected(pattern.error());
    if (const auto& recipe = manifest.engine.catalog_recipe) {
        // Styles have to be named here because a pattern number can be too coarse: folk and
        // country both have pattern 5, yet only folk answers true.
        switch (*recipe) {
            case BuiltinStyle::IndiePop:
            case BuiltinStyle::Ballad:
            case BuiltinStyle::ContemporaryRnB:
            case BuiltinStyle::NeoSoul:
            case BuiltinStyle::Folk:
            case BuiltinStyle::LatinPop:
            case BuiltinStyle::Orchestral:
            case BuiltinStyle::Cinematic:
            case BuiltinStyle::Ambient: return true;
            default: break;
        }
    }
    // None of these numbers occurs in kPatternOfPhraseRecipe, so this switch can only match a
    // built-in style, for example bossa nova with 7.
    switch (pattern->value) {
        case 7: case 9: case 13: case 20: case 21: case 24: return true;
        default: break;
    }
    // Phrase recipe 6 needs its own test: it maps to pattern 0, as do recipes 5 and 7, which
    // answer false.
    return manifest.engine.phrase_recipe == std::uint8_t{6};
}

}  // namespace arranger
