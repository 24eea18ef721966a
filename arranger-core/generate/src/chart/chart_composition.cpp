/*
 * Composes bass and drums for a chart whose meter may change, and returns them as a validated plan
 * with the bass admission result. Song, options and style are checked first; then a separate
 * catalog clock is built for each part, and the meters and chords are checked before any notes are
 * composed. Each part goes through composition, placement or humanizing, a playability pass at the
 * style's maximum tempo, and finishing. The bass line must then be admitted as reachable before it
 * is moved into the plan, touched and validated.
 */
#include "arranger/accompaniment/chart/chart_composition.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "arranger/accompaniment/generate/bass_score.hpp"
#include "arranger/accompaniment/generate/catalog_composition/bass.hpp"
#include "arranger/accompaniment/generate/catalog_composition/score.hpp"
#include "arranger/accompaniment/generate/generation.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/generate/practice_time.hpp"
#include "arranger/accompaniment/generate/touch.hpp"
#include "arranger/accompaniment/performance/drum_performance.hpp"
#include "arranger/accompaniment/performance/embellish.hpp"
#include "arranger/accompaniment/performance/fills.hpp"
#include "arranger/accompaniment/playability/bass_admission_error.hpp"
#include "arranger/accompaniment/playability/enforcement.hpp"
#include "arranger/style/no_chord.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "catalog_composition/song_spans.hpp"
#include "harmony/chord.hpp"
#include "rhythm/humanize.hpp"
#include "rhythm/humanize_hash.hpp"
#include "sequencer/meter_clock.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using Unexpected = std::unexpected<GenerationError>;

constexpr std::uint16_t kBassRecoveryMs = 30;
constexpr std::uint8_t kBassMaximumLeap = 12;
constexpr std::uint8_t kMaxVelocityVariation = 64;
constexpr std::uint64_t kBassTag = rhythm::stream_tag("BASS");

GenerationError invalid_song(std::string text) {
    return make_generation_error(GenerationErrorKind::InvalidSongModel, std::move(text));
}

// Recipe indexes from kNoBuiltinStyle upward do not name a built-in recipe, hence the comparison
// by order and not by equality.
bool is_custom_style(const style::StyleManifest& manifest) {
    return style::catalog_recipe_index(manifest.engine) >= style::kNoBuiltinStyle;
}

// Gives one part its own take, dynamics and controls from the shared options. The part index is
// not checked here and must be valid for all three arrays.
GenerationOptions part_options(const GenerationOptions& options, std::size_t part) {
    return derive_part_options(options, options.takes[part], options.dynamics[part],
                               options.part_controls[part]);
}

// Refusals that need nothing composed, in the order they are reported.
std::expected<void, GenerationError> refuse_chart_request(const sequencer::Song& song,
                                                          const style::StyleManifest& manifest,
                                                          const GenerationOptions& options) {
    // Revision and pulse reach the composer as arguments, so options that carry a meter request of
    // their own are turned away.
    if (options.chart_meter)
        return Unexpected(invalid_generation_options(
            "prepare raw chart notes with an explicit policy argument, then capture the complete "
            "source clock"));
    // The finite test is needed for NaN, which compares false with both bounds and would otherwise
    // pass as being in range.
    if (!std::isfinite(song.tempo_bpm) || song.tempo_bpm < manifest.tempo.minimum_bpm ||
        song.tempo_bpm > manifest.tempo.maximum_bpm)
        return Unexpected(
            invalid_generation_options("chart composition needs an admitted style reference tempo"));
    if (options.slow_practice || options.alt_time != kAltTimeOff)
        return Unexpected(invalid_generation_options(
            "chart ALT and slow-practice policies require explicit source clock composition"));
    if (options.keyboard || options.guitar ||
        std::ranges::any_of(options.locks, [](bool lock) { return lock; }))
        return Unexpected(invalid_generation_options(
            "chart guitar and track locks require the source-owned capture adapter"));
    if (is_custom_style(manifest))
        return Unexpected(invalid_generation_options("chart composition needs a catalog style recipe"));
    return {};
}

// The warnings of the chords generation leaves out; a chart with nothing to accompany that is
// not written as explicit rests is refused.
std::expected<std::vector<std::string>, GenerationError> chart_harmony_warnings(
    const sequencer::Song& song) {
    std::vector<std::string> warnings;
    bool any_parsed = false;
    for (const sequencer::Chord& chord : song.chords) {
        if (harmony::parse_chord_symbol(chord.symbol)) {
            any_parsed = true;
        } else {
            warnings.push_back(
                fmt::format("chord {} ({}) was retained in the song but omitted from generation",
                            chord.id, chord.symbol));
        }
    }
    const bool all_rests = style::all_chords_are_no_chord(song.chords);
    // Refuses an empty chart and one where no symbol parses, unless every chord is an explicit
    // rest. One supported chord is enough to go on, with a warning for each of the others.
    if (song.chords.empty() || (!any_parsed && !all_rests))
        return Unexpected(invalid_song("chart composition needs supported harmony or explicit N.C."));
    // Rests only are a written drum part, not a list of unsupported chords.
    if (all_rests) warnings.clear();
    return warnings;
}

// The end of every cadence bar numbered 3 mod 4 inside the section that the draw admits, then
// the section end.
std::vector<std::uint64_t> chart_fill_points(const CatalogClock& clock,
                                             const sequencer::Section& section,
                                             const style::StyleEngine& engine,
                                             const GenerationOptions& drums) {
    static constexpr std::uint64_t kFillTag = rhythm::shifted_tag(rhythm::stream_tag("FILL"));
    std::vector<std::uint64_t> points;
    for (const CatalogBar& bar : clock.bars) {
        // Bar indexes 3, 7, 11 and so on qualify, but only when the clock marks them as cadence
        // bars.
        if (!bar.cadence || bar.index % 4 != 3) continue;
        const std::uint64_t end = bar.start + bar.length;
        // The end must lie strictly inside the section. An end equal to the section end is left
        // out here because that point is added after the loop, and would otherwise be filled
        // twice.
        if (!(section.start_tick < end && end < section.end_tick)) continue;
        // The draw depends on the seed and the tick of the bar end, so the same request gives the
        // same fills. With a draw of 0.5 the chance is 0.5; a fill probability of 0.5 then sets
        // the threshold at 1 - 0.25 = 0.75, so a fill level of 0.8 admits the point and 0.7 does
        // not.
        const double chance = 0.25 + 0.5 * rhythm::seeded_unit(drums.seed, end, kFillTag);
        if (engine.fill_probability > 0.0f &&
            drums.fill_level >= 1.0 - chance * engine.fill_probability)
            points.push_back(end);
    }
    // Added without a draw, so the list is never empty and its last point is the section end.
    points.push_back(section.end_tick);
    return points;
}

// Over a song the caller has validated.
std::expected<std::vector<DrumEvent>, GenerationError> compose_chart_drums(
    const sequencer::ValidatedSong& checked, const style::StyleManifest& manifest,
    const style::StyleEngine& engine, const GenerationOptions& options, const CatalogClock& clock) {
    const sequencer::Song& song = checked.song();
    const GenerationOptions drums_options = part_options(options, kDrumsPart);
    auto composed = compose_catalog_drums(song, engine, drums_options, clock);
    if (!composed) return Unexpected(invalid_generation_options(composed.error()));
    std::vector<DrumEvent> drums = std::move(*composed);
    // A fill level of zero skips all fills, including those at section ends that need no draw.
    if (options.fill_level > 0.0f) {
        for (const sequencer::Section& section : song.sections) {
            // A section of one tick or less has no room for a fill. Writing the test as start plus
            // one also leaves out reversed ranges.
            if (section.end_tick <= section.start_tick + 1) continue;
            for (const std::uint64_t point : chart_fill_points(clock, section, engine, drums_options))
                write_fill(song, engine, drums_options, drums, section, point,
                           song.ticks_per_quarter, &clock);
        }
    }
    // The public composer refuses custom styles before it gets here, so this is a broken internal
    // rule and not a user error; hence an exception in place of a GenerationError.
    if (style::catalog_recipe_index(engine) >= style::kNoBuiltinStyle)
        throw support::InternalError("catalog checked");
    adapt_fill_hits(engine, drums);
    humanize_chart_drums(song, engine, drums_options, drums, clock);
    normalize_drum_events(drums);
    // Fills and humanizing come before this pass so that the hits they add or move are checked
    // too. The style's maximum tempo is the strictest case, since the same ticks last the shortest
    // time there: a quarter lasts 500 ms at 120 BPM but 250 ms at 240.
    auto playable = enforce_drum_playability(kDrumHandRecoveryMs, kDrumFootRecoveryMs, checked,
                                             drums, manifest.tempo.maximum_bpm);
    if (!playable) return Unexpected(playable.error());
    // Touch takes the full options, unlike the steps above that use the drum part's own, and it
    // runs on the hits that the playability pass has left.
    apply_drum_touch(song, options, drums);
    return drums;
}

// `SongInput` is a Song, validated by the playability pass, or a ValidatedSong.
template <typename SongInput>
std::expected<std::vector<BassEvent>, GenerationError> compose_chart_bass(
    const SongInput& input, const style::StyleEngine& engine, const GenerationOptions& options,
    const CatalogClock& clock, float tempo) {
    // The song is read here before any validation when the input is a plain Song; the playability
    // pass receives the input itself so that it can validate it.
    const sequencer::Song& song = sequencer::song_of(input);
    const GenerationOptions bass_options = part_options(options, kBassPart);
    auto line = compose_catalog_bass_line(song, engine, bass_options, clock);
    if (!line) return Unexpected(line.error());
    place_bass_events(song, engine, bass_options, *line, &clock);
    auto playable = enforce_bass_playability(kBassRecoveryMs, kBassMaximumLeap, input, *line, tempo);
    if (!playable) return Unexpected(playable.error());
    // Tails are connected last, on the notes that remain after placement and playability, because
    // an earlier join could refer to notes that those steps still change.
    connect_bass_tails(song, bass_options, *line);
    return line;
}

}  // namespace

// This overload takes a song not yet validated, such as the copy with a changed tempo used for the
// reference line. The other spares a second validation.
std::expected<std::vector<BassEvent>, GenerationError> compose_chart_catalog_bass(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options, const CatalogClock& clock, float tempo) {
    return compose_chart_bass(song, engine, options, clock, tempo);
}

std::expected<std::vector<BassEvent>, GenerationError> compose_chart_catalog_bass(
    const sequencer::ValidatedSong& song, const style::StyleEngine& engine,
    const GenerationOptions& options, const CatalogClock& clock, float tempo) {
    return compose_chart_bass(song, engine, options, clock, tempo);
}

// Confirms that the style can play every written meter piece in the chart. Bars are walked through
// the clock, so a change in the middle of the song is tested as well as the opening signature.
std::expected<void, GenerationError> check_chart_meter_support(const sequencer::Song& song,
                                                               const style::StyleManifest& manifest,
                                                               std::uint32_t revision,
                                                               sequencer::Pulse pulse) {
    if (is_custom_style(manifest))
        return Unexpected(
            invalid_generation_options("chart meter support requires a declared catalog style"));
    auto clock = sequencer::build_meter_clock(song.time_signature.numerator,
                                              song.time_signature.denominator,
                                              song.ticks_per_quarter, song.length_ticks,
                                              song.meter_points, 0);
    if (!clock) return Unexpected(invalid_song(clock.error().message));
    // The walk below covers the full song length, so a clock shorter than the song is refused
    // first.
    if (clock->length_ticks() < song.length_ticks)
        return Unexpected(invalid_song(
            sequencer::invalid_range_error(0, song.length_ticks, clock->length_ticks()).message));
    const auto& listed = manifest.supported_time_signatures;
    const bool catalog_revision = manifest.recipe_revision == style::kCatalogRecipeRevision;
    auto walk = sequencer::begin_clock_walk(*clock, 0, song.length_ticks);
    std::uint64_t bars = 0;
    std::optional<std::uint64_t> last_bar;
    while (auto bar = sequencer::next_clock_segment(walk)) {
        // A bar cut into several segments counts once, as the ordinal changes only at a new bar.
        // Exactly kChartSupportBarLimit bars pass; the next one is refused.
        if (last_bar != bar->bar && ++bars > kChartSupportBarLimit)
            return Unexpected(invalid_generation_options(
                "chart meter support exceeds the bounded source bar count"));
        last_bar = bar->bar;
        auto meter = sequencer::compose_written_meter(bar->numerator, bar->denominator,
                                                      song.ticks_per_quarter, bar->beat_groups,
                                                      revision, pulse);
        if (!meter) return Unexpected(invalid_song(meter.error().message));
        // Support is decided for each piece and not for the whole bar: if a bar is written as 2/4
        // and 3/8, both must be listed, and listing the combined meter would not help.
        for (const sequencer::WrittenMeterPiece& group : meter->pieces) {
            const sequencer::TimeSignature component{group.numerator, group.denominator};
            // At the catalog recipe revision, 5/8 is accepted even when the manifest does not list
            // it; under other revisions it must be listed like the rest.
            if (catalog_revision && component == sequencer::TimeSignature{5, 8}) continue;
            if (std::ranges::find(listed, component) == listed.end())
                return Unexpected(invalid_generation_options(
                    fmt::format("style `{}` does not support chart component {}/{}",
                                manifest.id.text(), group.numerator, group.denominator)));
        }
    }
    return {};
}

// Returns either a complete composition or the first error met, in the order of the steps. The
// song and options are not modified: the validated options and the feel-adjusted engine are
// separate values, and later steps must use those in place of the raw inputs.
std::expected<ChartMeterComposition, GenerationError> compose_chart_meter_accompaniment(
    const sequencer::Song& song, const style::StyleId& style_id, const GenerationOptions& options,
    std::uint32_t revision, sequencer::Pulse pulse, const style::StyleRegistry& registry) {
    auto checked = sequencer::checked_song(song);
    if (!checked) return Unexpected(generation_error_from_song(checked.error()));
    auto validated = validate_generation_options(options);
    if (!validated) return Unexpected(std::move(validated.error()));
    auto found = style::lookup_style_manifest(registry, style_id);
    if (!found) return Unexpected(generation_error_from(found.error()));
    const style::StyleManifest& manifest = **found;
    if (auto refused = refuse_chart_request(song, manifest, *validated); !refused)
        return Unexpected(std::move(refused.error()));

    const style::StyleEngine engine = engine_with_feel(manifest.engine, validated->feel);
    // The two clocks come from the same song, revision and pulse and differ only in the last flag.
    // They are not interchangeable: the bass clock also serves the reference line below.
    auto bass_clock = build_chart_catalog_clock(song, revision, pulse, true);
    if (!bass_clock) return Unexpected(invalid_generation_options(bass_clock.error()));
    auto drum_clock = build_chart_catalog_clock(song, revision, pulse, false);
    if (!drum_clock) return Unexpected(invalid_generation_options(drum_clock.error()));
    if (auto ok = check_chart_meter_support(song, manifest, revision, pulse); !ok)
        return Unexpected(std::move(ok.error()));
    auto warnings = chart_harmony_warnings(song);
    if (!warnings) return Unexpected(std::move(warnings.error()));

    const float maximum = manifest.tempo.maximum_bpm;
    // Bass is made playable at the style's maximum tempo even when the song is slower, as the
    // drums are.
    auto bass = compose_chart_catalog_bass(*checked, engine, *validated, *bass_clock, maximum);
    if (!bass) return Unexpected(std::move(bass.error()));
    auto drums = compose_chart_drums(*checked, manifest, engine, *validated, *drum_clock);
    if (!drums) return Unexpected(std::move(drums.error()));

    // The line is admitted against the same chart composed at the style's fastest tempo.
    const BassKind kind = manifest.timbre.bass_source_kind;
    // The reference starts as a copy of the line itself. That copy is kept when the song already
    // runs at the maximum tempo or the bass is a synth, so the second composition is skipped.
    std::vector<BassEvent> reference = *bass;
    if (song.tempo_bpm != maximum && kind != BassKind::Synth) {
        // Only the tempo differs in this copy; the chords, sections, options and clock stay the
        // same, so the two lines differ only where composition depends on tempo.
        sequencer::Song fastest = song;
        fastest.tempo_bpm = maximum;
        auto at_maximum = compose_chart_catalog_bass(fastest, engine, *validated, *bass_clock, maximum);
        if (!at_maximum) return Unexpected(std::move(at_maximum.error()));
        reference = std::move(*at_maximum);
    }
    // Must run before the line is moved into the plan, because it still needs the bass events. A
    // refusal ends the composition with an error that names the style.
    auto admitted = admit_catalog_bass_reachability(song, kind, *bass, reference, maximum,
                                                    PlayerBassLimits{});
    if (!admitted)
        return Unexpected(bass_admission_generation_error(admitted.error(), style_id.text()));

    const StyleRecipe recipe = capture_style_recipe(style_id.text(), manifest);
    Accompaniment plan;
    plan.style_id = recipe.style_id;
    plan.manifest = recipe.manifest;
    plan.timbre = recipe.timbre;
    plan.guitar_genre = recipe.guitar_genre;
    plan.bass = std::move(*bass);
    plan.drums = std::move(*drums);
    plan.warnings = std::move(*warnings);
    plan.options = *validated;
    store_plan_revisions(plan, PlanRevisions{1, 3});
    plan.schema_version = 1;
    // The plan keeps the song's own tempo, although both parts were checked at the maximum.
    plan.tempo_bpm = song.tempo_bpm;
    plan.numerator = song.time_signature.numerator;
    plan.denominator = song.time_signature.denominator;
    plan.ticks_per_quarter = song.ticks_per_quarter;
    plan.length_ticks = song.length_ticks;

    // The pointer is null when the admission result holds another alternative, and touch is then
    // applied without it. It points into admitted, so admitted may be moved out only after the
    // touch step.
    const BassAdmission* admission = std::get_if<BassAdmission>(&*admitted);
    if (auto touched = apply_bass_touch_to_accompaniment(song, plan, admission); !touched)
        return Unexpected(std::move(touched.error()));
    // Validated after touch, so the check covers the plan in the form it is returned.
    if (auto ok = validate_accompaniment(plan); !ok) return Unexpected(std::move(ok.error()));
    // The song's meter points and playback instructions are copied next to the plan, together with
    // the revision and pulse used, so the caller receives the meter policy that shaped the notes.
    return ChartMeterComposition{std::move(plan), song.meter_points, song.playback_instructions,
                                 std::move(*admitted), revision, pulse};
}

}  // namespace arranger
