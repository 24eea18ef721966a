/*
 * Flattens optional manifest choices into plain numbers, with a reserved constant standing for an
 * absent one. Each reserved constant must differ from the real values of its field, or absent and
 * present would read alike.
 */
#include "arranger/style/recipe_bytes.hpp"

namespace arranger::style {

std::uint8_t catalog_recipe_index(const StyleEngine& engine) {
    return engine.catalog_recipe ? static_cast<std::uint8_t>(*engine.catalog_recipe)
                                 : kNoBuiltinStyle;
}

std::uint8_t phrase_recipe_index(const StyleEngine& engine) {
    return engine.phrase_recipe.value_or(kNoPhraseRecipe);
}

std::uint32_t groove_feel_kind(const StyleEngine& engine) {
    return engine.groove_feel ? static_cast<std::uint32_t>(engine.groove_feel->kind)
                              : kNoGrooveFeel;
}

std::uint8_t family_byte(const StyleManifest& manifest) {
    return manifest.family ? static_cast<std::uint8_t>(*manifest.family) : kNoStyleFamily;
}

}  // namespace arranger::style
