// StyleManifest: everything the system knows about one style (texts, meters, the engine values
// that steer bass and drum composition, the bass and drum timbre, the recipe and the tempo
// range), and the validators every consumer runs before it relies on a manifest.
//
// Manifests are built in code (see builtin_manifests.hpp); the field names in the validation
// messages ("metadata.displayName", "engine.swing", ...) are the keys a text form would use.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/registry_error.hpp"
#include "arranger/style/style_id.hpp"
#include "rhythm/feel.hpp"
#include "sequencer/time_signature.hpp"

namespace arranger::style {

// Limits of the manifest's texts and lists, in UTF-8 bytes or entries.
inline constexpr std::size_t kMaxDisplayNameBytes = 128;
inline constexpr std::size_t kMaxDescriptionBytes = 2048;
inline constexpr std::size_t kMaxGenreBytes = 96;
inline constexpr std::size_t kMaxTags = 16;
inline constexpr std::size_t kMaxTagBytes = 64;
inline constexpr std::size_t kMaxLocaleTagBytes = 35;
inline constexpr std::size_t kMaxLocalizations = 16;
inline constexpr std::size_t kMaxSupportedTimeSignatures = 16;
inline constexpr std::uint32_t kStyleManifestSchemaVersion = 2;  // newest supported
inline constexpr std::uint32_t kStyleTimbreSchemaVersion = 1;
// Catalogue recipes came with this recipe revision; older manifests cannot name one.
inline constexpr std::uint32_t kCatalogRecipeRevision = 4;

// Replaces base metadata fields for one locale; at least one field is present.
struct StyleMetadataOverride {
    std::optional<std::string> display_name;
    std::optional<std::string> description;
    std::optional<std::string> genre;
    std::optional<std::vector<std::string>> tags;

    bool operator==(const StyleMetadataOverride&) const = default;
};

struct StyleMetadata {
    std::string display_name;
    std::string description;
    std::string genre;
    std::vector<std::string> tags;
    std::string default_locale;
    // Keyed by locale tag; std::string's ordering is the byte order of the tag.
    std::map<std::string, StyleMetadataOverride> localizations;

    bool operator==(const StyleMetadata&) const = default;
};

struct StyleEngine {
    std::optional<rhythm::Feel> groove_feel;
    float swing = 0.0f;
    float bass_intensity = 1.0f;
    float drum_intensity = 1.0f;
    float bass_octave_chance = 0.0f;
    float fill_probability = 0.0f;
    float fill_density = 0.0f;
    float humanize_scale = 1.0f;
    std::uint8_t bass_feel = 0;    // BassFeelProfile code 0..=7
    std::uint8_t drum_groove = 0;  // drum groove feel id 0..=9
    std::optional<std::uint8_t> phrase_recipe;   // legacy phrase recipe 0..=16
    std::optional<BuiltinStyle> catalog_recipe;  // built-in catalogue recipe
    std::uint8_t bass_subdivision = 1;  // steps per beat
    std::uint8_t drum_subdivision = 1;
    std::uint8_t bass_velocity_variation = 0;
    std::uint8_t drum_velocity_variation = 0;

    bool operator==(const StyleEngine&) const = default;
};

enum class BassSourceKind : std::uint8_t { Acoustic = 0, Finger = 1, Pick = 2, Synth = 3 };

struct StyleTimbre {
    std::uint32_t schema_version = kStyleTimbreSchemaVersion;
    float bass_brightness = 0.5f;
    float bass_sustain = 0.5f;
    BassSourceKind bass_source_kind = BassSourceKind::Synth;
    float drums_brightness = 0.5f;
    float drums_body = 0.5f;
    float drums_decay = 0.5f;
    float drums_noise = 0.5f;
    std::uint8_t drum_kit_code = 0;  // 0..=5 in the built-in profiles

    bool operator==(const StyleTimbre&) const = default;
};

struct StyleTempoRange {
    float minimum_bpm = 20.0f;
    float preferred_bpm = 120.0f;
    float maximum_bpm = 320.0f;

    bool operator==(const StyleTempoRange&) const = default;
};

struct StyleManifest {
    StyleId id;
    StyleMetadata metadata;
    std::vector<sequencer::TimeSignature> supported_time_signatures;
    StyleEngine engine;
    StyleTimbre timbre;
    std::uint32_t schema_version = kStyleManifestSchemaVersion;
    std::uint32_t recipe_revision = 1;
    StyleTempoRange tempo;
    std::optional<StyleFamily> family;

    bool operator==(const StyleManifest&) const = default;
};

using StyleCheck = std::expected<void, StyleRegistryError>;

// The first failure, in a fixed order: recipe, schema, id, metadata, tempo, meters, engine, timbre.
StyleCheck validate_style_manifest(const StyleManifest& manifest);
StyleCheck validate_style_engine(const StyleEngine& engine);
StyleCheck validate_style_timbre(const StyleTimbre& timbre);
StyleCheck validate_style_tempo(const StyleTempoRange& tempo);
StyleCheck validate_metadata_override(std::string_view locale, const StyleMetadataOverride& entry);

// The one timbre a schema-1 manifest may carry: schema 1, every float exactly 0.5, a synth bass
// and drum kit 0. Exact comparison, so NaN never matches.
StyleTimbre legacy_timbre();
bool is_legacy_timbre(const StyleTimbre& timbre);

// Field helpers; each fails with InvalidManifest naming the field.
StyleCheck validate_required_metadata_text(std::string_view field, std::string_view text,
                                           std::size_t limit);
StyleCheck validate_metadata_text_length(std::string_view field, std::string_view text,
                                         std::size_t limit);
StyleCheck validate_locale_tag(std::string_view field, std::string_view text);
StyleCheck validate_bounded_style_value(std::string_view field, float value, float minimum,
                                        float maximum);
// True when a key before the entry at `index` equals its key with ASCII case ignored.
bool has_earlier_duplicate_locale(const std::map<std::string, StyleMetadataOverride>& localizations,
                                  std::size_t index);

// "en", "zh-CN", "zh-Hant-TW": subtags split at '-', the first 2..=8 ASCII letters, the rest
// 1..=8 ASCII letters or digits, at most 35 bytes in all.
bool is_locale_tag(std::string_view text);

}  // namespace arranger::style
