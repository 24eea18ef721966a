/*
 * Turns per-section plans into one accompaniment for a whole performance. The request is refused
 * early if it asks for something this form cannot carry; then the chart is compiled with its
 * sequence, and each source section is planned the first time the performance reaches it. Those
 * plans pass through a second bass planning at a maximum tempo and a search for one shared bass
 * fingering, which rewrites the bass in the plans. Only then are sections merged: one plan serves
 * as the base, the resolved bass replaces its own, and drums are copied to every occurrence. Drum
 * recovery and general validation run last, on the merged result.
 */
#include "arranger/accompaniment/section_arrangement/plan/section_arrangement.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "arranger/accompaniment/chart/chart_capture.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/phrase/section_sources.hpp"
#include "arranger/accompaniment/playability/drum_recovery.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_mapping.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_planners.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_song.hpp"
#include "arranger/accompaniment/section_arrangement/reachability/maximum_clock.hpp"
#include "arranger/accompaniment/section_arrangement/reachability/section_reachability.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

// Recovery bounds of the drum witness a section arrangement must pass, in milliseconds.
constexpr std::uint16_t kHandRecoveryMs = 55;
constexpr std::uint16_t kFootRecoveryMs = 70;

// The schema of a plan with section occurrences and nothing section-based.
constexpr std::uint32_t kSectionOccurrenceSchema = 2;

using Unexpected = std::unexpected<GenerationError>;

// Gives back the bare unexpected value, so it can be returned from functions whose expected types
// differ, such as void and Accompaniment.
Unexpected fail(GenerationErrorKind kind, std::string detail) {
    return Unexpected(make_generation_error(kind, std::move(detail)));
}

// A guitar counts as asked for when a section sets guitar options, when a section locks the guitar
// part, or when the previous plan holds a guitar capture. A null previous plan adds nothing.
// Settings are tested even for sections the performance never plays.
bool asks_for_guitar(const SectionSettingsMap& settings, const Accompaniment* previous) {
    const bool any_section = std::ranges::any_of(settings, [](const auto& entry) {
        const GenerationOptions& options = entry.second.options;
        return options.guitar.has_value() || options.locks[kGuitarPart];
    });
    return any_section || (previous != nullptr && previous->guitar_capture.has_value());
}

// Slow practice applies this twice, to the chart and to the compiled performance, because the
// compiled song carries its own meter points and instructions.
bool has_played_controls_or_meters(const sequencer::Song& song) {
    return !song.meter_points.empty() || !song.playback_instructions.empty();
}

bool slow_practice_asked(const GenerationOptions& options) { return options.slow_practice.has_value(); }

// What the performed copy of an event from `occurrence` is called.
std::string performed_section_id(const sequencer::PerformanceRange& occurrence, bool identity) {
    // An identity performance keeps the source id, so its events can be matched to the chart's
    // sections directly.
    if (identity) return occurrence.section_id;
    // The stored repeat index counts from zero and the label from one: index 0 of a step ends in
    // ":1" and index 1 in ":2". Step and repeat together keep the copies of a repeated section
    // apart.
    return fmt::format("performance-section:{}:{}", occurrence.step_id,
                       std::uint32_t{occurrence.repeat_index} + 1);
}

// A missing plan is an internal error and not a user error, since the planning loop has by then
// filled in a plan for each performed section or returned.
const Accompaniment& plan_of(const SectionPlans& plans, const std::string& section_id) {
    const auto found = plans.find(section_id);
    support::require_invariant(found != plans.end(), "every performed section has a section plan");
    return found->second;
}

// The section song, written into `section_song` and handed back checked.
std::expected<sequencer::ValidatedSong, GenerationError> section_song_of(
    const sequencer::ValidatedSong& chart, const std::string& section_id,
    SectionArrangementForm form, sequencer::Song& section_song) {
    // Callers use one result or the other: the planning loop passes on the checked song, while the
    // maximum clock pass takes the plain song in section_song because it still has to change the
    // tempo.
    return form == SectionArrangementForm::ChartSource
               ? build_section_source_song(chart, section_id, section_song)
               : build_slow_section_song(chart, section_id, section_song);
}

// `SongInput` is a Song, which the planner validates, or a ValidatedSong.
template <typename SongInput>
std::expected<Accompaniment, GenerationError> plan_one_section(
    const SongInput& section_song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked, SectionArrangementForm form) {
    // A null locked plan means there is no earlier material to keep. The form must be the one the
    // section song was built with, as both choices are made from the same value.
    return form == SectionArrangementForm::ChartSource
               ? plan_chart_source_section(section_song, manifest, options, locked)
               : plan_slow_practice_section(section_song, manifest, options, locked);
}

// A chart source lock holds only while the source still sits on the clock the previous plan
// captured for it, field for field.
std::expected<void, GenerationError> check_locked_chart_clock(const sequencer::Song& chart,
                                                              const sequencer::ValidatedSong& section_song,
                                                              const std::string& section_id,
                                                              const GenerationOptions& options,
                                                              const Accompaniment& previous) {
    // The section is looked up in the full chart because its start tick there is part of the
    // clock; the section song alone is passed for the bars.
    auto section = find_song_section(chart, section_id);
    if (!section) return Unexpected(std::move(section.error()));
    if (!options.chart_meter) {
        return Unexpected(invalid_generation_options("a chart source lock needs its explicit pulse policy"));
    }
    // The clock is derived afresh with the pulse revision and mode now asked for, so a changed
    // pulse policy can break the lock just as a changed source can.
    auto clock = chart_source_range_for_bars(section_song, section->start_tick,
                                             options.chart_meter->revision, options.chart_meter->mode);
    if (!clock) return Unexpected(std::move(clock.error()));
    // Stays null both when the previous plan has no chart pulse and when its pulse has no clock
    // for this section. Both cases are refused below as an incompatible lock.
    const CapturedSourceClock* stored = nullptr;
    if (previous.chart_pulse) {
        const auto found = previous.chart_pulse->source_clocks.find(section_id);
        if (found != previous.chart_pulse->source_clocks.end()) stored = &found->second;
    }
    if (stored == nullptr || !(*stored == *clock)) {
        return fail(GenerationErrorKind::IncompatibleLock,
                    "locked source changed its canonical address, meter map, grouping, phase or "
                    "player pulse");
    }
    return {};
}

// The previous plan of a locked section, cut out at its first occurrence there.
std::expected<Accompaniment, GenerationError> locked_segment_of(
    const sequencer::Song& chart, const sequencer::ValidatedSong& section_song,
    const std::string& section_id, const GenerationOptions& options,
    const Accompaniment* previous, SectionArrangementForm form) {
    // A lock refers to notes that exist already, so without a previous plan there is nothing to
    // hold on to.
    if (previous == nullptr) {
        return fail(GenerationErrorKind::IncompatibleLock,
                    "locked section tracks require a previous accompaniment");
    }
    // One occurrence is enough, since an arrangement built here repeats one plan per section. A
    // section that the previous plan never played cannot be locked.
    const auto occurrence = std::ranges::find(previous->source_occurrences, section_id,
                                              &sequencer::PerformanceRange::section_id);
    if (occurrence == previous->source_occurrences.end()) {
        return fail(GenerationErrorKind::IncompatibleLock,
                    "the previous plan has no verifiable mapping for this locked section");
    }
    // Source clocks are captured only for the chart source form, so the slow-practice form has
    // none to compare.
    if (form == SectionArrangementForm::ChartSource) {
        if (auto ok = check_locked_chart_clock(chart, section_song, section_id, options, *previous);
            !ok) {
            return Unexpected(std::move(ok.error()));
        }
    }
    return extract_section_segment(*previous, *occurrence);
}

// The section's bass as it must stay playable at the maximum clock: its own when nothing could
// differ there, else the bass of the section planned again at that tempo.
std::expected<std::vector<FrettedEvent>, GenerationError> maximum_clock_bass_of(
    const sequencer::ValidatedSong& chart, const std::string& section_id, const Accompaniment& plan,
    const SectionBandSettings* planned, float maximum_tempo, SectionArrangementForm form) {
    // Any one of these is enough to keep the plan's own bass: it is locked, has no manifest, was
    // planned at the maximum tempo already, or does not use a catalog recipe of the current
    // revision. The tempo test is exact, so with a chart at 120 and a maximum of 126 the other
    // tests decide.
    const bool own = plan.options.locks[kBassPart] || !plan.manifest ||
                     maximum_tempo == chart->tempo_bpm ||
                     plan.manifest->recipe_revision != style::kCatalogRecipeRevision ||
                     !plan.manifest->engine.catalog_recipe;
    if (own) return plan.bass;
    sequencer::Song song;
    if (auto built = section_song_of(chart, section_id, form, song); !built)
        return Unexpected(std::move(built.error()));
    // A new tempo makes a new song, which the planner validates.
    song.tempo_bpm = maximum_tempo;
    // Works on a copy, because the plan's own options still describe the bass that will be
    // written.
    GenerationOptions options = plan.options;
    // Only a bass lock returned early, so a drums lock may still be set here. It is cleared
    // because no locked accompaniment is passed to the planner below.
    options.locks = {};
    support::require_invariant(planned != nullptr, "every section plan has its planned band settings");
    // The planned settings hold a manifest that was resolved before, so the resolver has to accept
    // its own output.
    auto manifest = resolve_section_style_manifest(*planned);
    if (!manifest) return Unexpected(std::move(manifest.error()));
    auto fastest = plan_one_section(song, *manifest, options, nullptr, form);
    if (!fastest) return Unexpected(std::move(fastest.error()));
    // Only the bass is taken; the drums of this second plan are dropped. The bass must match the
    // written one in note count and in everything but length, or the reachability step refuses it.
    return std::move(fastest->bass);
}

}  // namespace

// Returns a complete, validated accompaniment or the first error met. The steps depend on their
// order: reachability needs all the plans and the maximum clock bass, the merge needs the plans as
// reachability leaves them, and the chart capture needs the settings already stored in the result.
std::expected<Accompaniment, GenerationError> plan_section_arrangement(
    const sequencer::Song& chart, const sequencer::PerformanceSequence& sequence,
    const SectionSettingsMap& section_settings, const Accompaniment* previous,
    SectionArrangementForm form) {
    const bool chart_source = form == SectionArrangementForm::ChartSource;
    if (asks_for_guitar(section_settings, previous)) {
        return Unexpected(invalid_generation_options(
            "guitar source composition requires the shared guitar planner adapter"));
    }
    // Meter points are accepted in this form; only playback instructions are refused.
    if (chart_source && !chart.playback_instructions.empty()) {
        return fail(GenerationErrorKind::InvalidSongModel,
                    "chart source generation requires ordinary captured notes; apply played "
                    "controls independently on the performed clock");
    }
    if (!chart_source && has_played_controls_or_meters(chart)) {
        return fail(GenerationErrorKind::InvalidSongModel,
                    "slow-practice section generation does not yet admit meter maps or played "
                    "controls; they cannot be discarded");
    }
    // The chart is validated once, here; the section songs are cut from it checked.
    auto compiled = sequencer::compile_checked_performance(chart, sequence);
    if (!compiled) return fail(GenerationErrorKind::InvalidSongModel, compiled.error().message);
    // Both references point into compiled, which therefore has to live until the function returns.
    const sequencer::ValidatedSong& checked_chart = compiled->song;
    const sequencer::Performance& performance = compiled->performance;
    if (!chart_source && has_played_controls_or_meters(performance.song)) {
        return fail(GenerationErrorKind::InvalidSongModel,
                    "slow-practice section generation requires a uniform phase-aligned "
                    "performance; use the meter-aware adapter for partial/reordered timing");
    }
    // A nonempty range list is what makes the later use of ranges.front() valid. The size limit
    // counts the settings entries, not the occurrences.
    if (performance.ranges.empty() || section_settings.size() > kMaxArrangementSections) {
        return Unexpected(
            invalid_generation_options("section arrangements require a bounded, nonempty performance"));
    }
    // Checked before planning, because locked sections are cut out of this plan.
    if (previous != nullptr) {
        if (auto ok = validate_accompaniment(*previous); !ok) return Unexpected(std::move(ok.error()));
    }

    // Each source section is planned once, however often the performance plays it; the totals
    // are held to their limits as the plans are made, so an oversized arrangement stops here.
    SectionPlans plans;
    // The settings each section was planned with, its manifest the resolved one.
    SectionSettingsMap planned;
    // Counts each section once, while performed_totals below counts each occurrence. A section
    // with 40 bass notes played three times adds 40 here and 120 there.
    ArrangementNoteTotals planned_totals;
    for (const sequencer::PerformanceRange& occurrence : performance.ranges) {
        const std::string& id = occurrence.section_id;
        // Later occurrences reuse the plan of the first one, so the order of the performance
        // decides which section is planned, and can fail, first.
        if (plans.contains(id)) continue;
        const auto settings = section_settings.find(id);
        if (settings == section_settings.end()) {
            return Unexpected(
                invalid_generation_options(fmt::format("missing band settings for section '{}'", id)));
        }
        auto manifest = resolve_section_style_manifest(settings->second);
        if (!manifest) return Unexpected(std::move(manifest.error()));
        const GenerationOptions& options = settings->second.options;
        if (auto ok = validate_generation_options(options); !ok) {
            return Unexpected(std::move(ok.error()));
        }
        sequencer::Song section_song;
        auto song = section_song_of(checked_chart, id, form, section_song);
        if (!song) return Unexpected(std::move(song.error()));
        std::optional<Accompaniment> locked;
        // A lock on either part needs the previous segment. With neither set, locked stays empty
        // and the planner gets a null pointer.
        if (options.locks[kBassPart] || options.locks[kDrumsPart]) {
            auto segment = locked_segment_of(chart, *song, id, options, previous, form);
            if (!segment) return Unexpected(std::move(segment.error()));
            locked = std::move(*segment);
        }
        auto plan = plan_one_section(*song, *manifest, options, locked ? &*locked : nullptr, form);
        if (!plan) return Unexpected(std::move(plan.error()));
        // The counts are read before the plan is moved into the map, and the running total changes
        // only if the sum stays within its limits.
        auto grown = add_arrangement_note_totals(planned_totals, plan->bass.size(), plan->drums.size());
        if (!grown) return Unexpected(std::move(grown.error()));
        planned_totals = *grown;
        // Moves the manifest away, so this has to follow plan_one_section, its last reader.
        // Sections that are never performed get no entry.
        planned.emplace(id, SectionBandSettings{settings->second.style_id, std::move(*manifest), options});
        plans.emplace(id, std::move(*plan));
    }

    // Repeats can push a small set of plans over the limits, so the performed size is tested
    // before the costlier fingering work. Bass notes omitted later are still counted here.
    ArrangementNoteTotals performed_totals;
    for (const sequencer::PerformanceRange& occurrence : performance.ranges) {
        const Accompaniment& plan = plan_of(plans, occurrence.section_id);
        auto grown = add_arrangement_note_totals(performed_totals, plan.bass.size(), plan.drums.size());
        if (!grown) return Unexpected(std::move(grown.error()));
        performed_totals = *grown;
    }

    // One tempo is used for all sections, so that the bass of each is tested against the same
    // clock.
    const float maximum_tempo = maximum_clock_tempo(plans, chart.tempo_bpm);
    MaximumClockBass maximum_bass;
    for (const auto& [id, plan] : plans) {
        const auto settings = planned.find(id);
        // The null settings pointer is harmless when a plan keeps its own bass; planning again
        // requires the settings.
        auto bass = maximum_clock_bass_of(checked_chart, id, plan,
                                          settings == planned.end() ? nullptr : &settings->second,
                                          maximum_tempo, form);
        if (!bass) return Unexpected(std::move(bass.error()));
        maximum_bass.emplace(id, std::move(*bass));
    }

    // Takes the plans by mutable reference and replaces their bass with the final notes. Anything
    // that reads a plan's bass after this call sees the version with omissions.
    auto reachable = resolve_section_reachability(performance.song, performance.ranges,
                                                  performance.identity, plans, maximum_bass,
                                                  maximum_tempo);
    if (!reachable) return Unexpected(std::move(reachable.error()));

    // Fields not replaced below keep the values of the first performed section.
    Accompaniment result = clone_accompaniment(plan_of(plans, performance.ranges.front().section_id));
    // The clone brings the first section's revision and laws, which must not leak into the merged
    // values.
    result.sampled_revision.reset();
    result.section_laws.clear();
    for (const auto& [id, plan] : plans) {
        if (plan.sampled_revision) {
            // The highest sampled revision wins: sections with 2, none and 3 give 3, while
            // section_laws keeps 2, 0 and 3. If no section is sampled, the result stays without a
            // revision.
            result.sampled_revision = std::max(result.sampled_revision.value_or(0), *plan.sampled_revision);
        }
        result.section_laws[id] = plan.sampled_revision.value_or(0);
    }
    if (chart_source) {
        set_effective_schema(result, kChartPulseSchemaVersion);
        result.numerator = performance.song.time_signature.numerator;
        result.denominator = performance.song.time_signature.denominator;
    } else {
        // One slow-practice section is enough to raise the schema of the whole plan. This reads
        // planned, so it must come before planned is moved into the result.
        const bool slow = std::ranges::any_of(
            planned, [](const auto& entry) { return slow_practice_asked(entry.second.options); });
        set_effective_schema(result, slow ? kSectionBasedSchemaVersion : kSectionOccurrenceSchema);
    }
    result.length_ticks = performance.song.length_ticks;
    result.bass = std::move(reachable->bass);
    // The clone's drums are unshifted and belong to one section, so the list is rebuilt from
    // empty. The same goes for the warnings.
    result.drums.clear();
    result.warnings.clear();
    for (const auto& [id, plan] : plans) {
        // The section id in front tells equal warnings from different sections apart.
        for (const std::string& note : plan.warnings) result.warnings.push_back(fmt::format("{}: {}", id, note));
    }
    for (std::string& note : reachable->messages) result.warnings.push_back(std::move(note));

    // Every occurrence plays its section's drums where it is performed.
    std::uint64_t drums_so_far = 0;
    // This count is taken after omissions and is passed in full each time, beside a growing drum
    // count. With 100 bass notes and two occurrences of 30 strokes, the limits are tested at 100
    // and 30, then at 100 and 60.
    const std::uint64_t bass_count = result.bass.size();
    for (const sequencer::PerformanceRange& occurrence : performance.ranges) {
        const Accompaniment& plan = plan_of(plans, occurrence.section_id);
        auto grown = add_arrangement_note_totals({0, drums_so_far}, bass_count, plan.drums.size());
        if (!grown) return Unexpected(std::move(grown.error()));
        drums_so_far = grown->drums;
        const std::string performed_id = performed_section_id(occurrence, performance.identity);
        for (const DrumEvent& source : plan.drums) {
            // Copied and not moved, because the same plan supplies later occurrences.
            DrumEvent event = source;
            // Plan ticks count from the start of the section: a stroke at 480 in an occurrence
            // that starts at 3840 lands on 4320.
            event.tick += occurrence.performance_start;
            event.section_id = performed_id;
            // Chord ids follow the same rule as section ids and change only when the performance
            // differs from the source.
            if (!performance.identity) event.chord_id = performed_chord_id_of(occurrence, event.chord_id);
            result.drums.push_back(std::move(event));
        }
    }
    // Stable sorting keeps notes that share a start tick in the order they were added, so equal
    // input gives equal output.
    std::ranges::stable_sort(result.bass, {}, &FrettedEvent::start_tick);
    std::ranges::stable_sort(result.drums, {}, &DrumEvent::tick);

    // Has to be stored before the chart capture below, which reads the section settings from the
    // result.
    result.section_settings = std::move(planned);
    result.source_occurrences = performance.ranges;

    if (chart_source) {
        auto capture = capture_section_chart_meter(checked_chart, performance, result);
        if (!capture) return Unexpected(std::move(capture.error()));
        result.chart_pulse = std::move(*capture);
        // The chart form is tested at the maximum tempo, where strokes lie closest in time; the
        // other form uses the performed song's own tempo.
        if (auto ok = check_chart_drum_recovery(performance.song, result, maximum_tempo); !ok) {
            return Unexpected(std::move(ok.error()));
        }
    } else if (auto ok = check_section_drum_recovery(performance.song, result); !ok) {
        return Unexpected(std::move(ok.error()));
    }
    if (auto ok = validate_accompaniment(result); !ok) return Unexpected(std::move(ok.error()));
    return result;
}

// Joins two views of the meter: the meter points as performed, and one clock per source section
// taken from the chart. The plan needs its section_settings filled in, but no other field of it is
// read.
std::expected<ChartMeterCapture, GenerationError> capture_section_chart_meter(
    const sequencer::ValidatedSong& chart, const sequencer::Performance& performance,
    const Accompaniment& plan) {
    auto prepared = prepare_motif_section_source(chart, plan.section_settings);
    if (!prepared) return Unexpected(std::move(prepared.error()));
    ChartMeterCapture capture;
    capture.meter_points = performance.song.meter_points;
    // Emplace keeps the first clock if an id should come up twice.
    for (auto& [id, clock] : *prepared) capture.source_clocks.emplace(std::move(id), std::move(clock));
    capture.revision = 1;
    return capture;
}

namespace {

// Builds a witness for the strokes and then has it checked against the same song, strokes, tempo
// and recovery bounds. A failure in either step is returned as the error.
std::expected<void, GenerationError> check_drum_recovery(const sequencer::Song& song,
                                                         std::span<const DrumEvent> strokes,
                                                         float tempo) {
    // Validated once for the witness and its check.
    auto performed = sequencer::checked_song(song);
    if (!performed) return Unexpected(generation_error_from_song(performed.error()));
    auto witness = build_drum_recovery_witness(kHandRecoveryMs, kFootRecoveryMs, *performed,
                                               strokes, tempo);
    if (!witness) return Unexpected(std::move(witness.error()));
    return check_drum_recovery_witness(kHandRecoveryMs, kFootRecoveryMs, *performed, strokes, tempo,
                                       *witness);
}

}  // namespace

// Sorts a copy, so the plan keeps its own order. The plan is sorted by tick alone; here two
// strokes at tick 480 are also ordered by piece.
std::expected<void, GenerationError> check_chart_drum_recovery(const sequencer::Song& performed,
                                                               const Accompaniment& plan,
                                                               float tempo) {
    std::vector<DrumEvent> strokes = plan.drums;
    std::ranges::stable_sort(strokes, [](const DrumEvent& a, const DrumEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        return a.piece < b.piece;
    });
    return check_drum_recovery(performed, strokes, tempo);
}

std::expected<void, GenerationError> check_section_drum_recovery(const sequencer::Song& performed,
                                                                 const Accompaniment& plan) {
    // A plan in which no section flag is set passes without a recovery test.
    if (!any_section_flag_set(plan)) return {};
    // Uses the strokes in the order the plan holds them, which the caller above has already sorted
    // by tick.
    return check_drum_recovery(performed, plan.drums, performed.tempo_bpm);
}

}  // namespace arranger
