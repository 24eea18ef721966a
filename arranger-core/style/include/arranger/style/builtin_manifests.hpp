// How every manifest of the system is assembled: from one of ten legacy genre profiles (texts,
// engine row, tempo range, timbre, family and phrase recipe per GuitarGenre), optionally reshaped
// into one of the 54 built-in styles. Pure construction from constant tables; every manifest
// built here passes validate_style_manifest.
//
//   std::vector<StyleManifest> out;
//   build_builtin_style_records(all_builtin_styles(), out);  // 54 manifests in style order
#pragma once

#include <array>
#include <span>
#include <vector>

#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/manifest.hpp"

namespace arranger::style {

// The engine values of one legacy profile together with the genre that owns them. The genre, not
// the drum groove (two genres share a groove), selects the rest of the profile.
struct LegacyEngineRow {
    GuitarGenre genre = GuitarGenre::Rock;
    StyleEngine engine;

    bool operator==(const LegacyEngineRow&) const = default;
};

// The ten engine rows in genre order.
std::span<const LegacyEngineRow> legacy_engine_rows();
const LegacyEngineRow& legacy_engine_row(GuitarGenre genre);

// Every legacy profile supports these seven meters, in this order.
std::span<const sequencer::TimeSignature> legacy_time_signatures();
// Built-in styles add these seven to the legacy ones (14 meters in all).
std::span<const sequencer::TimeSignature> builtin_extra_time_signatures();

// The 54 built-in styles in catalogue order.
std::span<const BuiltinStyle> all_builtin_styles();

// The legacy manifest of the row's genre (id "rock" ... "jazz", recipe revision 3, no catalogue
// recipe), carrying the row's engine values and the profile's phrase recipe.
StyleManifest build_legacy_profile_manifest(const LegacyEngineRow& row);

// Appends one built-in manifest per style, in the order given.
void build_builtin_style_records(std::span<const BuiltinStyle> styles,
                                 std::vector<StyleManifest>& out);

// Appends build_legacy_profile_manifest of each row, in order.
void build_legacy_profile_list(std::span<const LegacyEngineRow> rows,
                               std::vector<StyleManifest>& out);

}  // namespace arranger::style
