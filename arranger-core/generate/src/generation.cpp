/*
 * Turns a song, a style recipe and options into a checked bass and drum accompaniment. Each public
 * entry ends in generate_compat, which first refuses requests meant for other adapters, then takes
 * the plain road or the alternate-time road. The plain road validates options, collects usable
 * chords, composes or copies the parts and validates the plan. The alternate-time road rewrites
 * the song, runs the plain road on it through the public entry and maps the result back to the
 * original clock. Locks tie a request to a previous plan, whose parts are then copied.
 */
#include "arranger/accompaniment/generate/generation.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "arranger/accompaniment/generate/bass_score.hpp"
#include "arranger/accompaniment/generate/catalog_composition/score.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/generate/practice_time.hpp"
#include "arranger/accompaniment/generate/touch.hpp"
#include "arranger/accompaniment/performance/drum_performance.hpp"
#include "arranger/accompaniment/playability/enforcement.hpp"
#include "arranger/style/no_chord.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "harmony/chord.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

constexpr float kTempoCeiling = 320.0f;
constexpr std::uint16_t kBassRecoveryMs = 30;
constexpr std::uint8_t kBassMaximumLeap = 12;

GenerationError invalid_song(std::string text) {
    return make_generation_error(GenerationErrorKind::InvalidSongModel, std::move(text));
}

GenerationError locked_incompatible(std::string text) {
    return make_generation_error(GenerationErrorKind::IncompatibleLock, std::move(text));
}

bool has_catalog_recipe(const style::StyleEngine& engine) {
    return style::catalog_recipe_index(engine) < style::kNoBuiltinStyle;
}

// Only these two parts are made here, so only their locks need a matching previous plan. Locks on
// keys or guitar are refused before either road starts.
bool locks_bass_or_drums(const GenerationOptions& options) {
    return options.locks[kBassPart] || options.locks[kDrumsPart];
}

// Gives a part its own take, dynamics and controls, so bass and drums can vary apart from each
// other under one set of options.
GenerationOptions part_options(const GenerationOptions& options, std::size_t part) {
    return derive_part_options(options, options.takes[part], options.dynamics[part],
                               options.part_controls[part]);
}

// The refusals every road shares, in order; the first that applies is returned. The song
// (a Song, or a ValidatedSong the caller has checked) comes back checked for the road.
template <typename SongInput>
std::expected<sequencer::ValidatedSong, GenerationError> refuse_other_adapters(
    const SongInput& input, const GenerationOptions& options, const Accompaniment* previous) {
    const sequencer::Song& song = sequencer::song_of(input);
    const std::string chart = "chart pulse generation requires its explicit captured source adapter";
    const std::string slow = "slow-practice generation requires the explicit source-aware adapter";
    const std::string keyboard = "keyboard requires explicit shared planner/source composition";
    const std::string guitar = "guitar requires explicit shared planner/source composition";
    // The previous plan counts as well as the options: a plan made with a chart pulse is refused
    // even if the new request does not ask for one.
    if (options.chart_meter || (previous && previous->chart_pulse))
        return std::unexpected(invalid_generation_options(chart));
    // Section flags in the previous plan matter only when bass or drums are locked, as only then
    // would its parts be carried over.
    if (options.slow_practice ||
        (locks_bass_or_drums(options) && previous && any_section_flag_set(*previous)))
        return std::unexpected(invalid_generation_options(slow));
    if (options.keyboard || options.locks[kKeysPart] || (previous && previous->keyboard))
        return std::unexpected(invalid_generation_options(keyboard));
    if (options.guitar || options.locks[kGuitarPart] || (previous && previous->guitar_capture))
        return std::unexpected(invalid_generation_options(guitar));
    // The song is checked after the adapter refusals, so a request that fails on both counts
    // reports the adapter.
    auto checked = sequencer::checked_song(input);
    if (!checked) return std::unexpected(generation_error_from_song(checked.error()));
    if (!song.meter_points.empty() || !song.playback_instructions.empty())
        return std::unexpected(invalid_song(
            "meter maps and playback instructions require a meter-aware generation adapter; this "
            "compatibility generator cannot discard musical timing"));
    return *checked;
}

std::expected<Accompaniment, GenerationError> plain_road(const sequencer::ValidatedSong& checked,
                                                         const StyleRecipe& recipe,
                                                         const GenerationOptions& requested,
                                                         const Accompaniment* previous,
                                                         bool allow_silence, float tempo_scale) {
    const sequencer::Song& song = checked.song();
    auto options = validate_generation_options(requested);
    if (!options) return std::unexpected(options.error());
    // The feel goes into a copy of the engine; the recipe keeps its own, and its manifest is
    // stored in the plan unchanged.
    const style::StyleEngine engine = engine_with_feel(recipe.engine, options->feel);
    auto harmony = collect_supported_harmony(song, engine, allow_silence);
    if (!harmony) return std::unexpected(harmony.error());
    // A previous plan must be valid even when nothing is locked. Its clock has to match only under
    // a lock, because then its events are copied tick for tick into the new plan.
    if (previous != nullptr) {
        if (auto ok = validate_accompaniment(*previous); !ok) return std::unexpected(ok.error());
        if (locks_bass_or_drums(*options) && !song_clock_matches_accompaniment(song, *previous))
            return std::unexpected(
                locked_incompatible("tempo, meter, resolution, and length must match the song"));
    } else if (locks_bass_or_drums(*options)) {
        return std::unexpected(invalid_generation_options("track locks require a previous plan"));
    }
    // Scaling raises the tempo the parts are planned for, up to the ceiling. A style maximum of
    // 140 at scale 2 gives 280, while 180 would give 360 and is cut to 320.
    const float ceiling = std::min(tempo_scale * recipe.manifest.tempo.maximum_bpm, kTempoCeiling);
    auto parts = generate_parts(checked, engine, *options, previous, *harmony, ceiling);
    if (!parts) return std::unexpected(parts.error());

    Accompaniment plan;
    plan.bass = std::move(parts->bass);
    plan.drums = std::move(parts->drums);
    // The warnings can be moved out only now, after generate_parts has read the harmony.
    plan.warnings = std::move(harmony->warnings);
    plan.style_id = recipe.style_id;
    plan.manifest = recipe.manifest;
    plan.timbre = recipe.timbre;
    plan.guitar_genre = recipe.guitar_genre;
    plan.length_ticks = song.length_ticks;
    plan.tempo_bpm = song.tempo_bpm;
    plan.numerator = song.time_signature.numerator;
    plan.denominator = song.time_signature.denominator;
    plan.ticks_per_quarter = song.ticks_per_quarter;
    plan.schema_version = 1;
    // Has to run before the next statement, which moves the options away, since the revisions
    // depend on their locks.
    store_plan_revisions(plan, plan_revisions(&recipe.manifest, previous, *options));
    plan.options = std::move(*options);
    if (auto ok = validate_accompaniment(plan); !ok) return std::unexpected(ok.error());
    return plan;
}

// Any mode other than double gives one half. The off mode does not get here, because
// generate_compat sends it down the plain road.
float alt_time_factor(std::uint8_t mode) { return mode == kAltTimeDouble ? 2.0f : 0.5f; }

std::expected<Accompaniment, GenerationError> alt_time_road(const sequencer::ValidatedSong& checked,
                                                            const StyleRecipe& recipe,
                                                            const GenerationOptions& requested,
                                                            bool allow_silence, float tempo_scale) {
    const sequencer::Song& song = checked.song();
    auto options = validate_generation_options(requested);
    if (!options) return std::unexpected(options.error());
    // A locked part is bound to the old clock, which this road changes, so locks are refused. That
    // is also why no previous plan is passed in.
    if (locks_bass_or_drums(*options))
        return std::unexpected(locked_incompatible(
            "ALT TIME recomposes the metrical clock; unlock tracks before changing its "
            "interpretation"));
    const std::uint8_t mode = options->alt_time;
    auto alt_song = alt_time_song(mode, song);
    if (!alt_song) return std::unexpected(alt_song.error());
    // With the mode switched off, the nested call takes the plain road. Left on, it would come
    // back here again and again.
    GenerationOptions straight = *options;
    straight.alt_time = kAltTimeOff;
    const float factor = alt_time_factor(mode);
    // The planning tempo is scaled by the same factor as the mode, so the parts are planned for
    // the speed at which they will be heard.
    auto plan = generate_accompaniment_compat(*alt_song, recipe, straight, nullptr, allow_silence,
                                              tempo_scale * factor);
    if (!plan) return plan;
    // Puts the plan back on the original song's clock, in place. From here on, the checks use the
    // original song and not the rewritten one.
    if (auto mapped = map_alt_time_plan(mode, song, *plan); !mapped)
        return std::unexpected(mapped.error());
    // Mapping changes the timing the inner run had approved, so catalog styles have their
    // playability enforced again on the original clock.
    if (has_catalog_recipe(recipe.engine)) {
        // The smaller limit wins. In double time the fixed ceiling becomes 320 / 2 = 160, so a
        // style maximum of 200 is cut to 160. In half time it becomes 640, and a style maximum of
        // 200 stands.
        const float maximum = plan->manifest ? plan->manifest->tempo.maximum_bpm : song.tempo_bpm;
        const float ceiling = std::fmin(kTempoCeiling / factor, maximum);
        auto bass = enforce_bass_playability(kBassRecoveryMs, kBassMaximumLeap, checked, plan->bass,
                                             ceiling);
        if (!bass) return std::unexpected(bass.error());
        normalize_drum_events(plan->drums);
        auto drums = enforce_drum_playability(kDrumHandRecoveryMs, kDrumFootRecoveryMs, checked,
                                              plan->drums, ceiling);
        if (!drums) return std::unexpected(drums.error());
        // Bass tails are joined after enforcement, so that they follow the notes that remain.
        connect_bass_tails(song, *options, plan->bass);
    }
    // The inner run validated the plan before it was mapped, so that result no longer counts and
    // the check is repeated.
    if (auto ok = validate_accompaniment(*plan); !ok) return std::unexpected(ok.error());
    return plan;
}

}  // namespace

// The style's own feel leaves the engine as it was. Otherwise the kind is cast by number, so the
// two enums must keep the same values for the same feels. The engine's swing is zeroed so that it
// does not remain beside the chosen feel.
style::StyleEngine engine_with_feel(style::StyleEngine engine, const GenerationFeel& feel) {
    if (feel.kind == GenerationFeelKind::StyleFeel) return engine;
    engine.groove_feel = rhythm::Feel{static_cast<rhythm::FeelKind>(feel.kind), feel.swing_ratio};
    engine.swing = 0.0f;
    return engine;
}

// Both tempo limits are inclusive. The finite test is needed because NaN compares false with
// either limit and would otherwise pass.
std::expected<void, GenerationError> check_song_fits_style(const sequencer::Song& song,
                                                           const style::StyleManifest& manifest) {
    const auto& range = manifest.tempo;
    if (!std::isfinite(song.tempo_bpm) || song.tempo_bpm < range.minimum_bpm ||
        song.tempo_bpm > range.maximum_bpm)
        return std::unexpected(invalid_generation_options(
            fmt::format("style `{}` supports {:.1f}..={:.1f} BPM, not {:.1f} BPM",
                        manifest.id.text(), range.minimum_bpm, range.maximum_bpm,
                        song.tempo_bpm)));
    const auto& meters = manifest.supported_time_signatures;
    if (std::find(meters.begin(), meters.end(), song.time_signature) == meters.end())
        return std::unexpected(invalid_generation_options(
            fmt::format("style `{}` does not support {}/{}", manifest.id.text(),
                        song.time_signature.numerator, song.time_signature.denominator)));
    return {};
}

// Sorts the chords into playable ones, kept as indices into song.chords, and skipped ones, each
// with a warning. The indices hold only for a song with the same chord list.
std::expected<SupportedHarmony, GenerationError> collect_supported_harmony(
    const sequencer::Song& song, const style::StyleEngine& engine, bool allow_silence) {
    SupportedHarmony harmony;
    for (std::size_t i = 0; i < song.chords.size(); ++i) {
        const sequencer::Chord& chord = song.chords[i];
        if (harmony::parse_chord_symbol(chord.symbol)) {
            harmony.chords.push_back(i);
        } else {
            harmony.warnings.push_back(
                fmt::format("chord {} ({}) was retained in the song but omitted from generation",
                            chord.id, chord.symbol));
        }
    }
    // Looks at the stored kind, not the symbol. When silence is allowed and no chord has a
    // recognised kind, even chords whose symbols parsed are dropped, and the section counts as
    // silent. A song without chords ends up the same way.
    const bool any_recognised =
        std::any_of(song.chords.begin(), song.chords.end(), [](const sequencer::Chord& c) {
            return c.kind != harmony::ChordKind::Unrecognised;
        });
    if (allow_silence && !any_recognised) harmony.chords.clear();
    // Needs at least one chord, so an empty song does not pass for a chart of rests, and applies
    // to catalog styles only.
    const bool all_no_chord = has_catalog_recipe(engine) && !song.chords.empty() &&
                              style::all_chords_are_no_chord(song.chords);
    // A chart of rests only is a written drum part, not a list of unsupported chords.
    if (all_no_chord) harmony.warnings.clear();
    if (!allow_silence && !all_no_chord && harmony.chords.empty())
        return std::unexpected(
            invalid_song("at least one supported chord is required to generate accompaniment"));
    // Silence has to be allowed. A catalog chart of rests without that permission passes the check
    // above with no chords, yet is not marked silent, so both parts are still composed.
    harmony.silent = allow_silence && harmony.chords.empty();
    if (harmony.silent && !all_no_chord) {
        harmony.warnings.emplace_back(
            has_catalog_recipe(engine)
                ? "This section has no supported harmony; bass stays silent while the written "
                  "drum part continues."
                : "This section has no supported harmony; its legacy band part stays silent.");
    }
    return harmony;
}

namespace {

// `SongInput` is a Song, validated by the playability passes, or a ValidatedSong.
template <typename SongInput>
std::expected<GeneratedParts, GenerationError> compose_parts(
    const SongInput& input, const style::StyleEngine& engine, const GenerationOptions& options,
    const Accompaniment* previous, const SupportedHarmony& harmony, float planning_tempo) {
    const sequencer::Song& song = sequencer::song_of(input);
    GeneratedParts parts;
    // A locked bass is copied, leaving the previous plan intact. The plain road has already turned
    // a lock without a plan into an ordinary error, so the throw marks a broken precondition of a
    // direct caller.
    if (options.locks[kBassPart]) {
        if (previous == nullptr) throw support::InternalError("lock checked with previous plan");
        parts.bass = previous->bass;
    } else if (!harmony.silent) {
        // Skipped for a silent section, which leaves the bass empty.
        auto bass = compose_bass_score(input, harmony.chords, engine,
                                       part_options(options, kBassPart), planning_tempo);
        if (!bass) return std::unexpected(bass.error());
        parts.bass = std::move(*bass);
    }
    if (options.locks[kDrumsPart]) {
        if (previous == nullptr) throw support::InternalError("lock checked with previous plan");
        parts.drums = previous->drums;
    } else if (!harmony.silent || has_catalog_recipe(engine)) {
        // Also reached for a silent section when the engine has a catalog recipe, in which case
        // the drums play without chords. Other engines leave the drums empty there.
        auto drums = compose_drum_performance(input, harmony.chords, engine,
                                              part_options(options, kDrumsPart), planning_tempo);
        if (!drums) return std::unexpected(drums.error());
        parts.drums = std::move(*drums);
    }
    // Locked drums go through this call as well as new ones; it receives the full options, locks
    // included.
    apply_drum_touch(song, options, parts.drums);
    return parts;
}

}  // namespace

std::expected<GeneratedParts, GenerationError> generate_parts(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options, const Accompaniment* previous,
    const SupportedHarmony& harmony, float planning_tempo) {
    return compose_parts(song, engine, options, previous, harmony, planning_tempo);
}

std::expected<GeneratedParts, GenerationError> generate_parts(
    const sequencer::ValidatedSong& song, const style::StyleEngine& engine,
    const GenerationOptions& options, const Accompaniment* previous,
    const SupportedHarmony& harmony, float planning_tempo) {
    return compose_parts(song, engine, options, previous, harmony, planning_tempo);
}

// Picks the revision numbers to store with a plan, so that a copied bass keeps the numbers it was
// made under. Without a manifest, or with one that is not a current catalog recipe, the answer is
// {0, 3} whatever the previous plan says.
PlanRevisions plan_revisions(const style::StyleManifest* captured, const Accompaniment* previous,
                             const GenerationOptions& options) {
    if (captured == nullptr) return {0, 3};
    const bool catalog = captured->recipe_revision == style::kCatalogRecipeRevision &&
                         has_catalog_recipe(captured->engine);
    if (previous == nullptr || !catalog) return {catalog ? 1u : 0u, 3};
    const PlanRevisions before = stored_plan_revisions(*previous);
    // The bass lock decides first: the bass is the old one, so its pair is kept whole, whether or
    // not the drums are locked too.
    if (options.locks[kBassPart]) return before;
    // With a catalog recipe and neither part locked, nothing old remains and the newest pair
    // applies.
    if (!options.locks[kDrumsPart]) return {1, 3};
    // Only the drums are locked here. A previous plan stored with revision 2 gives {1, 2}, and one
    // without a stored revision gives {1, 1}.
    return before.catalog_bass != 0 ? PlanRevisions{1, before.bass_instrument}
                                    : PlanRevisions{1, 1};
}

// Reads back what store_plan_revisions wrote. A missing value stands for {0, 3}, and a stored 2
// becomes {1, 2}.
PlanRevisions stored_plan_revisions(const Accompaniment& plan) {
    if (!plan.sampled_revision) return {0, 3};
    return {1, *plan.sampled_revision};
}

// Only the instrument number is kept, and only for a catalog bass. The pair {0, 3} survives the
// round trip because the reader supplies the 3; another number beside a 0 would be lost.
void store_plan_revisions(Accompaniment& plan, PlanRevisions revisions) {
    plan.sampled_revision = revisions.catalog_bass != 0
                                ? std::optional<std::uint32_t>(revisions.bass_instrument)
                                : std::nullopt;
}

namespace {

// Tests tempo and meter against the style before any work, then generates with silence allowed and
// no tempo scaling. Callers of generate_accompaniment_compat do not pass through this test.
template <typename SongInput>
std::expected<Accompaniment, GenerationError> generate_for_style(
    const SongInput& input, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* previous) {
    if (auto fits = check_song_fits_style(sequencer::song_of(input), manifest); !fits)
        return std::unexpected(fits.error());
    return generate_accompaniment_compat(input, capture_style_recipe(manifest.id.text(), manifest),
                                         options, previous, true, 1.0f);
}

// The mode is read from the raw options here; each road validates the options for itself. The
// previous plan goes only to the plain road, as the other refuses locks and has nothing to copy.
template <typename SongInput>
std::expected<Accompaniment, GenerationError> generate_compat(
    const SongInput& input, const StyleRecipe& recipe, const GenerationOptions& options,
    const Accompaniment* previous, bool allow_silence, float tempo_scale) {
    auto checked = refuse_other_adapters(input, options, previous);
    if (!checked) return std::unexpected(std::move(checked.error()));
    if (options.alt_time != kAltTimeOff)
        return alt_time_road(*checked, recipe, options, allow_silence, tempo_scale);
    return plain_road(*checked, recipe, options, previous, allow_silence, tempo_scale);
}

}  // namespace

std::expected<Accompaniment, GenerationError> generate_accompaniment_for_style(
    const sequencer::Song& song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* previous) {
    return generate_for_style(song, manifest, options, previous);
}

std::expected<Accompaniment, GenerationError> generate_accompaniment_for_style(
    const sequencer::ValidatedSong& song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* previous) {
    return generate_for_style(song, manifest, options, previous);
}

// The recipe arrives by value and is passed down by reference, so it lives until the whole run is
// over. The alternate-time road, which enters here or in the overload below, works on its own
// copy.
std::expected<Accompaniment, GenerationError> generate_accompaniment_compat(
    const sequencer::Song& song, StyleRecipe recipe, const GenerationOptions& options,
    const Accompaniment* previous, bool allow_silence, float tempo_scale) {
    return generate_compat(song, recipe, options, previous, allow_silence, tempo_scale);
}

std::expected<Accompaniment, GenerationError> generate_accompaniment_compat(
    const sequencer::ValidatedSong& song, StyleRecipe recipe, const GenerationOptions& options,
    const Accompaniment* previous, bool allow_silence, float tempo_scale) {
    return generate_compat(song, recipe, options, previous, allow_silence, tempo_scale);
}

}  // namespace arranger
