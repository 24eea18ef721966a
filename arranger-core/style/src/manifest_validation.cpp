/*
 * Checks a style manifest field by field and returns the first failure as an error whose message
 * names the field. The whole-manifest check runs revision and schema rules first, then id,
 * metadata, tempo, meters, engine and timbre, handing each part to its own function. Several of
 * those part checks can also be called alone. They keep no state and change nothing, so only their
 * order decides which of several faults is reported.
 */
#include <cmath>

#include <fmt/format.h>

#include "arranger/style/manifest.hpp"
#include "support/ascii.hpp"
#include "support/unicode_text.hpp"
#include "support/format.hpp"

namespace arranger::style {
namespace {

using support::equal_ignoring_ascii_case;
using support::is_blank;

// The detail is often a view of a temporary formatted string, which lives only until the end of
// the calling statement.
StyleCheck invalid(std::string_view detail) {
    return std::unexpected(StyleRegistryError::invalid_manifest(detail));
}

// Written out instead of using std::isalpha, whose answer depends on the C locale and which is
// undefined for negative char values such as UTF-8 bytes.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A field name kept in pieces ("metadata.localizations." + locale + ".genre") and joined only
// for a message, so that validating a good manifest allocates nothing.
struct FieldName {
    // A plain field uses the head alone. The pieces are views, so a FieldName must not outlive the
    // strings it was made from.
    std::string_view head;
    std::string_view locale = {};
    std::string_view tail = {};

    std::string text() const { return fmt::format("{}{}{}", head, locale, tail); }
};

// With locale "zh-CN" and tail ".genre", text() gives "metadata.localizations.zh-CN.genre".
FieldName override_field(std::string_view locale, std::string_view tail) {
    return {"metadata.localizations.", locale, tail};
}

// The limit is inclusive and counts bytes, not characters: a Chinese character that takes three
// bytes in UTF-8 uses three of them. Empty text passes, which is why optional descriptions come
// here directly.
StyleCheck check_text_length(const FieldName& field, std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return {};
    return invalid(fmt::format("{} cannot exceed {} UTF-8 bytes", field.text(), limit));
}

// Blankness is tested first, so an over-long text made of blanks is reported as blank rather than
// as too long.
StyleCheck check_required_text(const FieldName& field, std::string_view text, std::size_t limit) {
    if (is_blank(text)) return invalid(fmt::format("{} cannot be blank", field.text()));
    return check_text_length(field, text, limit);
}

// `list` names the list in the count message, `each` every tag in the text messages.
StyleCheck check_tags(const FieldName& list, const FieldName& each,
                      const std::vector<std::string>& tags) {
    // Exactly kMaxTags tags are allowed, and an empty list passes too.
    if (tags.size() > kMaxTags) {
        return invalid(fmt::format("{} cannot contain more than {} values", list.text(), kMaxTags));
    }
    // Stops at the first bad tag. The message uses the shared "[]" name and does not say which
    // position failed.
    for (const std::string& tag : tags) {
        if (auto ok = check_required_text(each, tag, kMaxTagBytes); !ok) return ok;
    }
    return {};
}

// Checks one entry in a fixed order: tag syntax, clash with the default locale, clash with an
// earlier entry, then content. The index must be the entry's position in map order, because the
// duplicate search counts from the beginning of the map.
StyleCheck check_localization(const StyleMetadata& metadata, std::size_t index,
                              const std::string& locale, const StyleMetadataOverride& entry) {
    // Comes first so that the later messages, which quote the locale, only ever quote a
    // well-formed tag.
    if (auto ok = validate_locale_tag("metadata.localizations locale", locale); !ok) return ok;
    // Compared without case, so "EN" clashes with a default of "en". Otherwise one language would
    // have two sources of text.
    if (equal_ignoring_ascii_case(locale, metadata.default_locale)) {
        return invalid(fmt::format(
            "metadata.localizations.{} duplicates metadata.defaultLocale; put canonical copy in "
            "the base metadata fields",
            locale));
    }
    if (has_earlier_duplicate_locale(metadata.localizations, index)) {
        return invalid(
            fmt::format("metadata.localizations contains duplicate locale `{}`", locale));
    }
    return validate_metadata_override(locale, entry);
}

StyleCheck validate_metadata(const StyleMetadata& metadata) {
    // The five checks run while the array is being filled, even if an early one fails. The loop
    // below then returns the first failure in the order listed, so a bad display name is reported
    // ahead of a bad tag.
    const StyleCheck base[] = {
        check_required_text({"metadata.displayName"}, metadata.display_name, kMaxDisplayNameBytes),
        check_text_length({"metadata.description"}, metadata.description, kMaxDescriptionBytes),
        check_required_text({"metadata.genre"}, metadata.genre, kMaxGenreBytes),
        check_tags({"metadata.tags"}, {"metadata.tags[]"}, metadata.tags),
        validate_locale_tag("metadata.defaultLocale", metadata.default_locale),
    };
    for (const StyleCheck& check : base) {
        if (!check) return check;
    }
    // The count is limited before the entries are visited, which also bounds the duplicate search,
    // whose cost grows with the square of the count.
    if (metadata.localizations.size() > kMaxLocalizations) {
        return invalid(fmt::format("metadata.localizations cannot contain more than {} locales",
                                   kMaxLocalizations));
    }
    // Counts along with the map's iteration order, which is the order
    // has_earlier_duplicate_locale() uses to find the entry again.
    std::size_t index = 0;
    for (const auto& [locale, entry] : metadata.localizations) {
        if (auto ok = check_localization(metadata, index++, locale, entry); !ok) return ok;
    }
    return {};
}

StyleCheck validate_supported_time_signatures(const std::vector<sequencer::TimeSignature>& meters) {
    if (meters.empty()) return invalid("supportedTimeSignatures must contain at least one meter");
    // Bounding the size here keeps the pairwise comparison below small.
    if (meters.size() > kMaxSupportedTimeSignatures) {
        return invalid(fmt::format("supportedTimeSignatures cannot contain more than {} meters",
                                   kMaxSupportedTimeSignatures));
    }
    for (const sequencer::TimeSignature& meter : meters) {
        if (auto ok = sequencer::validate_time_signature(meter); !ok) {
            // The song model's wording, so a meter reads the same wherever it is refused.
            return invalid(fmt::format(
                "supportedTimeSignatures contains an invalid meter: invalid song model: {}",
                ok.error()));
        }
    }
    // Compares each meter with those before it, so each pair is seen once. The 14 meters of a
    // built-in style take 14 * 13 / 2 = 91 comparisons.
    for (std::size_t i = 1; i < meters.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (meters[i] == meters[j]) {
                return invalid("supportedTimeSignatures contains a duplicate meter");
            }
        }
    }
    return {};
}

}  // namespace

// Gives callers outside this file the same rule and wording that the manifest's own names and tags
// get.
StyleCheck validate_required_metadata_text(std::string_view field, std::string_view text,
                                           std::size_t limit) {
    return check_required_text({field}, text, limit);
}

// Unlike the required-text check, this accepts empty or blank text and limits only the byte
// length.
StyleCheck validate_metadata_text_length(std::string_view field, std::string_view text,
                                         std::size_t limit) {
    return check_text_length({field}, text, limit);
}

// Walks the tag one subtag at a time between dashes. The first needs 2 to 8 letters, later ones 1
// to 8 letters or digits. "zh-CN" splits into "zh" and "CN" and passes; "e" fails on length, and
// "en-" fails because an empty subtag follows the dash. Only the shape is tested, not whether the
// language exists.
bool is_locale_tag(std::string_view text) {
    if (text.size() > kMaxLocaleTagBytes) return false;
    bool first = true;
    while (true) {
        const std::size_t dash = text.find('-');
        // With no dash left, find() returns npos and substr() yields the whole remainder, so the
        // last subtag needs no special case.
        const std::string_view subtag = text.substr(0, dash);
        if (first) {
            if (subtag.size() < 2 || subtag.size() > 8) return false;
            for (char c : subtag)
                if (!is_ascii_letter(c)) return false;
        } else {
            if (subtag.empty() || subtag.size() > 8) return false;
            for (char c : subtag)
                if (!is_ascii_letter(c) && !is_ascii_digit(c)) return false;
        }
        // Must come before remove_prefix: npos + 1 wraps to 0, which would remove nothing and
        // leave the loop running on the same text.
        if (dash == std::string_view::npos) return true;
        text.remove_prefix(dash + 1);
        first = false;
    }
}

StyleCheck validate_locale_tag(std::string_view field, std::string_view text) {
    if (!is_locale_tag(text)) {
        return invalid(fmt::format("{} must be a 2..={}-byte BCP-47-style locale tag", field,
                                   kMaxLocaleTagBytes));
    }
    return {};
}

// Both ends of the range are accepted.
StyleCheck validate_bounded_style_value(std::string_view field, float value, float minimum,
                                        float maximum) {
    // The finite test is needed for NaN, for which both comparisons are false and which would
    // otherwise count as in range.
    if (!std::isfinite(value) || value < minimum || value > maximum) {
        return invalid(fmt::format("{} must be finite and in {}..={}", field,
                                   support::format_float(minimum), support::format_float(maximum)));
    }
    return {};
}

// The map already keeps exact keys unique, so what this finds are keys differing only in case,
// such as "zh-CN" and "zh-cn".
bool has_earlier_duplicate_locale(const std::map<std::string, StyleMetadataOverride>& localizations,
                                  std::size_t index) {
    // An index past the end gives false instead of advancing the iterator beyond end().
    if (index >= localizations.size()) return false;
    const auto target = std::next(localizations.begin(), static_cast<std::ptrdiff_t>(index));
    // Looks at every earlier key, not just the neighbour, because byte order can separate case
    // variants: "EN" sorts before "FR", and "FR" before "en".
    for (auto earlier = localizations.begin(); earlier != target; ++earlier) {
        if (equal_ignoring_ascii_case(earlier->first, target->first)) return true;
    }
    return false;
}

StyleCheck validate_metadata_override(std::string_view locale, const StyleMetadataOverride& entry) {
    // An override that sets nothing is refused. A tag list that is present but empty does count as
    // set.
    if (!entry.display_name && !entry.description && !entry.genre && !entry.tags) {
        return invalid(fmt::format("{} must override at least one metadata field",
                                   override_field(locale, "").text()));
    }
    // Absent fields are skipped. A field that is present follows the same limits as its base
    // counterpart, so a name or genre may not be blank while a description may be empty.
    if (entry.display_name) {
        if (auto ok = check_required_text(override_field(locale, ".displayName"),
                                          *entry.display_name, kMaxDisplayNameBytes);
            !ok)
            return ok;
    }
    if (entry.description) {
        if (auto ok = check_text_length(override_field(locale, ".description"), *entry.description,
                                        kMaxDescriptionBytes);
            !ok)
            return ok;
    }
    if (entry.genre) {
        if (auto ok = check_required_text(override_field(locale, ".genre"), *entry.genre,
                                          kMaxGenreBytes);
            !ok)
            return ok;
    }
    if (entry.tags) {
        return check_tags(override_field(locale, ".tags"), override_field(locale, ".tags[]"),
                          *entry.tags);
    }
    return {};
}

StyleCheck validate_style_engine(const StyleEngine& engine) {
    // Both ends are allowed, so 1 and 8 pass and 0 and 9 fail.
    const auto subdivision_ok = [](std::uint8_t steps) { return steps >= 1 && steps <= 8; };
    if (!subdivision_ok(engine.bass_subdivision) || !subdivision_ok(engine.drum_subdivision)) {
        return invalid("engine subdivisions must be in 1..=8");
    }
    if (auto ok = validate_bounded_style_value("engine.swing", engine.swing, 0.0f, 0.45f); !ok)
        return ok;
    // The ratio is checked only for Swing. The legacy straight and triplet feels store 0, which
    // would fail the 1 to 3 range if it were applied to them.
    if (engine.groove_feel && engine.groove_feel->kind == rhythm::FeelKind::Swing) {
        const float ratio = engine.groove_feel->ratio;
        if (!std::isfinite(ratio) || ratio < 1.0f || ratio > 3.0f) {
            return invalid(fmt::format(
                "engine.grooveFeel: {}",
                rhythm::make_rhythm_error(rhythm::RhythmErrorKind::InvalidSwingRatio).message));
        }
    }
    // Pairs each value with its own upper limit; the lower limit is 0 throughout, so the loop
    // supplies it.
    struct Bounded {
        std::string_view field;
        float value;
        float maximum;
    };
    const Bounded bounded[] = {
        {"engine.bassIntensity", engine.bass_intensity, 1.25f},
        {"engine.drumIntensity", engine.drum_intensity, 1.25f},
        {"engine.bassOctaveChance", engine.bass_octave_chance, 1.0f},
        {"engine.fillProbability", engine.fill_probability, 1.0f},
        {"engine.fillDensity", engine.fill_density, 1.0f},
        {"engine.humanizeScale", engine.humanize_scale, 2.0f},
    };
    for (const Bounded& b : bounded) {
        auto ok = validate_bounded_style_value(b.field, b.value, 0.0f, b.maximum);
        if (!ok) return ok;
    }
    if (engine.bass_velocity_variation > 64 || engine.drum_velocity_variation > 64) {
        return invalid("engine velocity variation must be in 0..=64");
    }
    return {};
}

StyleCheck validate_style_timbre(const StyleTimbre& timbre) {
    // The version must match exactly and is tested before the values, so a different timbre
    // version gets its own error instead of a range message.
    if (timbre.schema_version != kStyleTimbreSchemaVersion) {
        return std::unexpected(StyleRegistryError::unsupported_timbre_schema_version(
            timbre.schema_version, kStyleTimbreSchemaVersion));
    }
    const std::pair<std::string_view, float> unit_values[] = {
        {"timbre.bass.brightness", timbre.bass_brightness},
        {"timbre.bass.sustain", timbre.bass_sustain},
        {"timbre.drums.brightness", timbre.drums_brightness},
        {"timbre.drums.body", timbre.drums_body},
        {"timbre.drums.decay", timbre.drums_decay},
        {"timbre.drums.noise", timbre.drums_noise},
    };
    for (const auto& [field, value] : unit_values) {
        if (auto ok = validate_bounded_style_value(field, value, 0.0f, 1.0f); !ok) return ok;
    }
    return {};
}

StyleCheck validate_style_tempo(const StyleTempoRange& tempo) {
    constexpr float kMinimumBpm = 20.0f;
    constexpr float kMaximumBpm = 320.0f;
    // Each tempo is proved finite before the ordering test below. With a NaN both of that test's
    // comparisons would be false, and the order would seem correct.
    for (float bpm : {tempo.minimum_bpm, tempo.preferred_bpm, tempo.maximum_bpm}) {
        if (!std::isfinite(bpm) || bpm < kMinimumBpm || bpm > kMaximumBpm) {
            return invalid(fmt::format("tempo values must be finite and in {}..={} BPM",
                                       support::format_float(kMinimumBpm),
                                       support::format_float(kMaximumBpm)));
        }
    }
    // Equal neighbours are allowed, so a style may fix a single tempo by giving the same value
    // three times.
    if (tempo.minimum_bpm > tempo.preferred_bpm || tempo.preferred_bpm > tempo.maximum_bpm) {
        return invalid("tempo must satisfy minimumBpm <= preferredBpm <= maximumBpm");
    }
    return {};
}

// The neutral timbre that a schema-1 manifest has to carry. Changing any value here would make
// validation refuse schema-1 manifests that hold the present ones.
StyleTimbre legacy_timbre() {
    return StyleTimbre{.schema_version = 1,
                       .bass_brightness = 0.5f,
                       .bass_sustain = 0.5f,
                       .bass_source_kind = BassSourceKind::Synth,
                       .drums_brightness = 0.5f,
                       .drums_body = 0.5f,
                       .drums_decay = 0.5f,
                       .drums_noise = 0.5f,
                       .drum_kit_code = 0};
}

// Exact float comparison works here because 0.5 has an exact binary form; a value even slightly
// off counts as non-legacy.
bool is_legacy_timbre(const StyleTimbre& timbre) { return timbre == legacy_timbre(); }

// The revision and schema rules look at a few scalars, so they run before the checks that walk
// strings and lists.
StyleCheck validate_style_manifest(const StyleManifest& manifest) {
    if (manifest.recipe_revision == 0) return invalid("recipeRevision must be nonzero");
    // A catalog recipe needs a recent enough revision and no phrase recipe beside it. A manifest
    // with only a phrase recipe, or with neither, passes this test.
    if (manifest.engine.catalog_recipe &&
        (manifest.recipe_revision < kCatalogRecipeRevision || manifest.engine.phrase_recipe)) {
        return invalid(
            "catalogRecipe requires recipeRevision >= 4 and cannot coexist with phraseRecipe");
    }
    if (manifest.schema_version < 1 || manifest.schema_version > kStyleManifestSchemaVersion) {
        return std::unexpected(StyleRegistryError::unsupported_schema_version(
            manifest.schema_version, kStyleManifestSchemaVersion));
    }
    if (auto ok = validate_style_id(manifest.id.view()); !ok) return ok;
    if (auto ok = validate_metadata(manifest.metadata); !ok) return ok;
    if (auto ok = validate_style_tempo(manifest.tempo); !ok) return ok;
    if (auto ok = validate_supported_time_signatures(manifest.supported_time_signatures); !ok)
        return ok;
    if (auto ok = validate_style_engine(manifest.engine); !ok) return ok;
    // Tested ahead of the general timbre check, so a schema-1 manifest with a custom timbre gets
    // this message even if its values are also out of range.
    if (manifest.schema_version == 1 && !is_legacy_timbre(manifest.timbre)) {
        return invalid("schema-v1 manifests cannot define a non-legacy timbre profile");
    }
    return validate_style_timbre(manifest.timbre);
}

}  // namespace arranger::style
