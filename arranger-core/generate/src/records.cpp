/*
 * Small helpers on plan records: access to the schema version, a clock comparison and the capture
 * of a style as a recipe. While a plan has a keyboard, the version that counts is the keyboard's
 * base version, so the getter and setter must keep the same switch.
 */
#include "arranger/records.hpp"

#include <bit>

namespace arranger {

bool guitar_capture_entries_consistent(const GuitarCapture& capture) {
    return capture.control_entries == (capture.revision == kGuitarCaptureExplicitControls);
}

std::uint32_t effective_schema(const Accompaniment& plan) {
    return plan.keyboard ? plan.keyboard->base_schema_version : plan.schema_version;
}

void set_effective_schema(Accompaniment& plan, std::uint32_t version) {
    if (plan.keyboard) {
        plan.keyboard->base_schema_version = version;
    } else {
        plan.schema_version = version;
    }
}

Accompaniment clone_accompaniment(const Accompaniment& plan) { return plan; }

bool song_clock_matches_accompaniment(const sequencer::Song& song, const Accompaniment& plan) {
    // Tempo is compared by bits, so there is no tolerance, and identical NaN patterns match.
    return std::bit_cast<std::uint32_t>(song.tempo_bpm) ==
               std::bit_cast<std::uint32_t>(plan.tempo_bpm) &&
           song.time_signature.numerator == plan.numerator &&
           song.time_signature.denominator == plan.denominator &&
           song.ticks_per_quarter == plan.ticks_per_quarter &&
           song.length_ticks == plan.length_ticks;
}

StyleRecipe capture_style_recipe(std::string_view style_id, const style::StyleManifest& manifest) {
    // A catalog recipe decides the genre before the style id does; an id that does not parse falls
    // back to Rock.
    const auto genre =
        manifest.engine.catalog_recipe
            ? style::legacy_genre_of_builtin_style(*manifest.engine.catalog_recipe)
            : style::parse_guitar_genre_id(style_id).value_or(style::GuitarGenre::Rock);
    return StyleRecipe{std::string(style_id), manifest, manifest.engine, manifest.timbre, genre};
}

}  // namespace arranger
