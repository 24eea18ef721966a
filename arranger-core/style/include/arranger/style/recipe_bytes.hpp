// The byte forms of the style records' optional fields, for code that compares or hashes the
// bytes a style carries: an absent value reads as its "none" byte.
#pragma once

#include <cstdint>

#include "arranger/style/manifest.hpp"

namespace arranger::style {

inline constexpr std::uint8_t kNoPhraseRecipe = 17;
inline constexpr std::uint32_t kNoGrooveFeel = 3;
inline constexpr std::uint8_t kNoStyleFamily = 14;

// The built-in style index of the catalogue recipe, kNoBuiltinStyle (54) for a custom style.
std::uint8_t catalog_recipe_index(const StyleEngine& engine);
// The legacy phrase recipe 0..=16, 17 for none.
std::uint8_t phrase_recipe_index(const StyleEngine& engine);
// The groove feel's kind (0 straight, 1 swing, 2 triplet), 3 for none.
std::uint32_t groove_feel_kind(const StyleEngine& engine);
// The family byte, 14 for none.
std::uint8_t family_byte(const StyleManifest& manifest);

}  // namespace arranger::style
