/*
 * Cuts one performed section out of a whole plan as a plan of its own, and checks that a plan's
 * events fit the occurrences it lists. Extraction builds a frame, copies the events shifted to
 * tick zero, then lays the section's settings and chart meter over it and validates the result.
 * Verification goes from sizes to settings to spans to events, because the event test relies on
 * the spans being in order. Chord ids carry a prefix for each occurrence, which is added for
 * performance and stripped again for the source.
 */
#include "arranger/accompaniment/section_arrangement/plan/section_mapping.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/generate/seed_locks.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_song.hpp"
#include "arranger/options.hpp"
#include "arranger/services.hpp"
#include "occurrence_checks.hpp"
#include "plan_errors.hpp"
#include "tick_math.hpp"
#include "sequencer/meter_clock.hpp"

namespace arranger {
namespace {

constexpr std::uint32_t kPlainSegmentSchema = 1;
constexpr std::uint32_t kMinimumMappedSchema = 2;

// Step a with repeat index 0 gives "performance-chord:a:1:", as repeats are printed from one.
// Adding and stripping both use this text, so its format must stay the same for ids already in a
// plan.
std::string chord_prefix(const sequencer::PerformanceRange& occurrence) {
    return fmt::format("performance-chord:{}:{}:", occurrence.step_id,
                       static_cast<unsigned>(occurrence.repeat_index) + 1);
}

std::optional<std::string> strip_chord_prefix(std::string_view prefix,
                                              const std::optional<std::string>& chord_id) {
    // An id without this prefix is returned unchanged, and a missing id stays missing.
    if (!chord_id || !chord_id->starts_with(prefix)) return chord_id;
    return chord_id->substr(prefix.size());
}

// --- Segment extraction --------------------------------------------------------------------

std::expected<void, GenerationError> check_segment_source(const Accompaniment& previous,
                                                          const sequencer::PerformanceRange& o) {
    if (previous.keyboard) {
        return std::unexpected(
            invalid_generation_options("keyboard segment extraction requires its source projection"));
    }
    if (previous.guitar_capture) {
        return std::unexpected(invalid_generation_options(
            "guitar segment extraction requires its captured canonical source and shared "
            "performer projection"));
    }
    if (previous.rhythm_capture) {
        return std::unexpected(invalid_generation_options(
            "controlled rhythm extraction needs its performed source/envelope projection"));
    }
    // An empty or reversed range would make the length subtraction in segment_frame zero or wrap.
    // An end equal to the plan length is allowed.
    if (o.performance_start >= o.performance_end || previous.length_ticks < o.performance_end) {
        return std::unexpected(detail::invalid_song_model("invalid arrangement segment bounds"));
    }
    return {};
}

// The plan-wide values a segment keeps; everything per-occurrence starts empty.
Accompaniment segment_frame(const Accompaniment& previous, const sequencer::PerformanceRange& o) {
    Accompaniment segment;
    segment.style_id = previous.style_id;
    segment.manifest = previous.manifest;
    segment.timbre = previous.timbre;
    segment.guitar_genre = previous.guitar_genre;
    segment.options = previous.options;
    segment.sampled_revision = previous.sampled_revision;
    segment.tempo_bpm = previous.tempo_bpm;
    segment.numerator = previous.numerator;
    segment.denominator = previous.denominator;
    segment.ticks_per_quarter = previous.ticks_per_quarter;
    segment.length_ticks = o.performance_end - o.performance_start;
    // This is the starting version. Sampled seeds, a chart meter and slow practice each replace it
    // later with the version they need.
    segment.schema_version = kPlainSegmentSchema;
    if (previous.sampled_seeds) {
        // A seeded plan hands the section its own pair; the segment has no sections of its own.
        const SeedPair pair = section_seed_pair(previous, o.section_id);
        segment.sampled_seeds =
            SampledSeedCapture{pair.bass, pair.drums, {}, previous.sampled_seeds->revision};
        segment.schema_version = kSectionBasedSchemaVersion;
    }
    return segment;
}

void copy_segment_events(const Accompaniment& previous, const sequencer::PerformanceRange& o,
                         Accompaniment& segment) {
    // The range is half-open, so an event on the end tick is left to the next occurrence. With
    // 1920 to 3840, an event at 2000 of length 4000 becomes start 80 and length 1840, cut at the
    // segment's end.
    const std::uint64_t from = o.performance_start;
    const std::uint64_t to = o.performance_end;
    const std::uint64_t length = segment.length_ticks;
    const std::string prefix = chord_prefix(o);
    for (const BassEvent& event : previous.bass) {
        if (event.start_tick < from || event.start_tick >= to) continue;
        // The whole event is copied first, so fields not named below carry over. The reference is
        // used only until the next append, which may move the storage.
        BassEvent& copy = segment.bass.emplace_back(event);
        copy.start_tick = event.start_tick - from;
        copy.length = std::min(event.length, length - copy.start_tick);
        copy.source_label = o.section_id;
        copy.chord_label = strip_chord_prefix(prefix, event.chord_label);
    }
    for (const DrumEvent& event : previous.drums) {
        if (event.tick < from || event.tick >= to) continue;
        DrumEvent& copy = segment.drums.emplace_back(event);
        copy.tick = event.tick - from;
        copy.length = std::min(event.length, length - copy.tick);
        copy.section_id = o.section_id;
        copy.chord_id = strip_chord_prefix(prefix, event.chord_id);
    }
}

// The section's own band settings replace the plan-wide style, options and revision.
std::expected<void, GenerationError> apply_section_settings(const Accompaniment& previous,
                                                            const std::string& section_id,
                                                            Accompaniment& segment) {
    const auto entry = previous.section_settings.find(section_id);
    // Without an entry of its own, the section keeps the plan-wide values that segment_frame set.
    if (entry == previous.section_settings.end()) return {};
    auto manifest = resolve_section_style_manifest(entry->second);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    segment.timbre = manifest->timbre;
    segment.guitar_genre = capture_style_recipe(entry->second.style_id, *manifest).guitar_genre;
    segment.style_id = entry->second.style_id;
    segment.options = entry->second.options;
    // A stored law of zero differs from a missing one: zero clears the revision, while a missing
    // entry leaves the choice to the branch below.
    const auto law = previous.section_laws.find(section_id);
    if (law != previous.section_laws.end()) {
        segment.sampled_revision =
            law->second != 0 ? std::optional<std::uint32_t>(law->second) : std::nullopt;
    } else if (previous.sampled_revision) {
        // An inherited revision survives only if the section's own style has the catalog revision
        // and also names a catalog recipe; otherwise it is cleared.
        const bool catalog_sampled = manifest->recipe_revision == style::kCatalogRecipeRevision &&
                                     manifest->engine.catalog_recipe.has_value();
        if (!catalog_sampled) segment.sampled_revision.reset();
    }
    // The move comes last because the lines above still read the manifest.
    segment.manifest = std::move(*manifest);
    return {};
}

std::expected<void, GenerationError> apply_chart_meter(const Accompaniment& previous,
                                                       const sequencer::PerformanceRange& o,
                                                       Accompaniment& segment) {
    if (!previous.chart_pulse) return {};
    // The clock is built for the whole performance and then sliced, because the meter inside the
    // occurrence may differ from the one in the plan's header. The segment therefore takes its
    // numerator and denominator from the slice.
    auto clock = performed_chart_meter_clock(*previous.chart_pulse, previous);
    if (!clock) return std::unexpected(std::move(clock.error()));
    auto slice = sequencer::slice_meter_clock(*clock, o.performance_start, o.performance_end);
    if (!slice) return std::unexpected(detail::invalid_song_model(slice.error().message));
    segment.numerator = slice->numerator();
    segment.denominator = slice->denominator();
    segment.chart_pulse = ChartMeterCapture{sequencer::canonical_meter_points(*slice), {},
                                            previous.chart_pulse->revision};
    // This overrides the version set for sampled seeds, so it has to run after segment_frame.
    segment.schema_version = kChartPulseSchemaVersion;
    return {};
}

// --- Mapping check -------------------------------------------------------------------------

std::expected<void, GenerationError> check_mapping_sizes(const Accompaniment& plan) {
    // Counting starts from zero and the sum is dropped; only the limits matter here.
    if (auto totals = add_arrangement_note_totals({}, plan.bass.size(), plan.drums.size());
        !totals) {
        return std::unexpected(std::move(totals.error()));
    }
    const std::size_t occurrences = plan.source_occurrences.size();
    // A plan with settings but no occurrences reaches this point and is refused by the zero test.
    if (effective_schema(plan) < kMinimumMappedSchema ||
        plan.section_settings.size() > kMaxArrangementSections || occurrences == 0 ||
        occurrences > kMaxArrangementOccurrences) {
        return std::unexpected(detail::invalid_song_model("invalid section arrangement mapping"));
    }
    return {};
}

std::expected<void, GenerationError> check_mapping_settings(const Accompaniment& plan) {
    for (const auto& [id, settings] : plan.section_settings) {
        if (auto ok = validate_generation_options(settings.options); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        // The resolved manifest is not kept; the call proves that the section's style can be
        // resolved.
        if (auto ok = section_style_manifest(settings); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
    }
    return {};
}

std::expected<void, GenerationError> check_mapping_spans(const Accompaniment& plan) {
    std::uint64_t previous_end = 0;
    for (const sequencer::PerformanceRange& o : plan.source_occurrences) {
        // Each occurrence is checked against the end of the one before it, starting from zero, and
        // must name a section that has settings. event_inside depends on the order this
        // establishes.
        const bool valid = detail::occurrence_is_well_formed(o, previous_end, plan.length_ticks) &&
                           plan.section_settings.contains(o.section_id);
        if (!valid) {
            return std::unexpected(detail::invalid_song_model("invalid section arrangement span"));
        }
        previous_end = o.performance_end;
    }
    return {};
}

// The occurrences are ordered and disjoint by now, so the one that may hold a tick is the last
// that starts at or before it.
bool event_inside(std::span<const sequencer::PerformanceRange> occurrences, std::uint64_t start,
                  std::uint64_t length, bool end_may_escape) {
    // With occurrences 0 to 1920 and 1920 to 3840, start 1919 finds the first and start 1920 the
    // second. Landing on the beginning means that the event starts before any occurrence.
    const auto after = std::ranges::upper_bound(occurrences, start, {},
                                                &sequencer::PerformanceRange::performance_start);
    if (after == occurrences.begin()) return false;
    const sequencer::PerformanceRange& o = *std::prev(after);
    // Occurrences may have gaps between them, so the one found can already be over.
    if (start >= o.performance_end) return false;
    return end_may_escape || detail::saturating_end(start, length) <= o.performance_end;
}

std::expected<void, GenerationError> check_mapping_events(const Accompaniment& plan) {
    const std::span<const sequencer::PerformanceRange> occurrences = plan.source_occurrences;
    // With a rhythm capture, an event may ring past the end of its occurrence, but its start must
    // still lie inside one.
    const bool end_may_escape = plan.rhythm_capture.has_value();
    const bool inside =
        std::ranges::all_of(plan.bass,
                            [&](const BassEvent& e) {
                                return event_inside(occurrences, e.start_tick, e.length,
                                                    end_may_escape);
                            }) &&
        std::ranges::all_of(plan.drums, [&](const DrumEvent& e) {
            return event_inside(occurrences, e.tick, e.length, end_may_escape);
        });
    if (!inside) {
        return std::unexpected(detail::invalid_song_model("event escapes its section arrangement"));
    }
    return {};
}

}  // namespace

std::expected<ArrangementNoteTotals, GenerationError> add_arrangement_note_totals(
    ArrangementNoteTotals totals, std::uint64_t bass_count, std::uint64_t drum_count) {
    // Each count is compared with the room left rather than with the sum, because the sum could
    // wrap and then pass the limits below. On overflow neither total is changed.
    const bool overflow = bass_count > detail::kLastTick - totals.bass ||
                          drum_count > detail::kLastTick - totals.drums;
    if (!overflow) {
        totals.bass += bass_count;
        totals.drums += drum_count;
    }
    if (overflow || totals.bass > kMaxArrangementBassEvents ||
        totals.drums > kMaxArrangementDrumEvents) {
        return std::unexpected(
            invalid_generation_options("section arrangement exceeds the supported total note count"));
    }
    // The new totals are returned, so a caller can feed them back in to count over several
    // sections.
    return totals;
}

std::expected<Accompaniment, GenerationError> extract_section_segment(
    const Accompaniment& previous, const sequencer::PerformanceRange& occurrence) {
    if (auto ok = check_segment_source(previous, occurrence); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // The order matters. Copying events needs the segment length from the frame, and the section
    // settings must replace the options before slow practice is read from them.
    Accompaniment segment = segment_frame(previous, occurrence);
    copy_segment_events(previous, occurrence, segment);
    if (auto ok = apply_section_settings(previous, occurrence.section_id, segment); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (auto ok = apply_chart_meter(previous, occurrence, segment); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // The options may now be the section's own rather than the plan's. A segment with a chart
    // pulse keeps the version apply_chart_meter gave it.
    if (segment.options.slow_practice && !segment.chart_pulse) {
        segment.schema_version = kSectionBasedSchemaVersion;
    }
    if (auto ok = validate_accompaniment(segment); !ok) return std::unexpected(std::move(ok.error()));
    return segment;
}

std::expected<void, GenerationError> verify_section_arrangement_mapping(const Accompaniment& plan) {
    // A plan with neither settings nor occurrences has no mapping to verify and passes. Having
    // just one of them is not enough to skip the checks.
    if (plan.section_settings.empty() && plan.source_occurrences.empty()) return {};
    if (auto ok = check_mapping_sizes(plan); !ok) return ok;
    if (auto ok = check_mapping_settings(plan); !ok) return ok;
    if (auto ok = check_mapping_spans(plan); !ok) return ok;
    return check_mapping_events(plan);
}

std::optional<std::string> performed_chord_id_of(const sequencer::PerformanceRange& occurrence,
                                                 const std::optional<std::string>& chord_id) {
    if (!chord_id) return std::nullopt;
    // For step a on its first repeat, chord c1 becomes "performance-chord:a:1:c1";
    // source_chord_id_of turns it back.
    return chord_prefix(occurrence) + *chord_id;
}

std::optional<std::string> source_chord_id_of(const sequencer::PerformanceRange& occurrence,
                                              const std::optional<std::string>& chord_id) {
    // Pass the same occurrence that added the prefix: an id from another repeat does not match and
    // comes back with its prefix still on.
    return strip_chord_prefix(chord_prefix(occurrence), chord_id);
}

}  // namespace arranger
