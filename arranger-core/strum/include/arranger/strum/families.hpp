// Which strum family (0..=8, the ordinary strum plan) and which strum pattern (0..=26, the native
// catalog score) a style plays, by fixed tables; styles whose guitar texture is not authored are
// refused with a message saying why, never given a generic strum.
//
//   auto family = strum_family_for_style(manifest);  // family->value is the strum family
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "arranger/errors.hpp"
#include "arranger/style/manifest.hpp"

namespace arranger {

// Family results carry kind 1, pattern results kind 0; callers keep `value`.
struct StrumChoice {
    std::uint8_t marker = 1;
    std::uint8_t kind = 0;
    std::uint8_t style_family = 0;
    std::uint8_t value = 0;

    bool operator==(const StrumChoice&) const = default;
};

inline constexpr std::uint8_t kStrumFamilyChoice = 1;
inline constexpr std::uint8_t kStrumPatternChoice = 0;
inline constexpr std::uint8_t kLegacyPatternCount = 9;  // patterns 0..=8 are the legacy ones
inline constexpr std::uint8_t kStrumPatternCount = 27;

// Revision-4 manifests of a built-in style with an authored family; "guitar style {id}: ..."
// otherwise.
std::expected<StrumChoice, GuitarPlanError> strum_family_for_style(
    const style::StyleManifest& manifest);
// Every built-in style has a pattern; a custom style takes one from its phrase recipe.
std::expected<StrumChoice, GuitarPlanError> catalog_strum_pattern(
    const style::StyleManifest& manifest);
// Whether the player engine's guitar options ask for the strum pattern.
std::expected<bool, GuitarPlanError> strum_pattern_for_style(const style::StyleManifest& manifest);

GuitarPlanError style_refusal(const style::StyleManifest& manifest, std::string_view message);

}  // namespace arranger
