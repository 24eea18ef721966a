/*
 * Prepares per-section material: source clocks cut from a chart song, and separate plans cut from
 * one accompaniment plan. The clock side finds each configured section, builds a song for it and
 * derives its bar range from the section's own meter policy. The plan side steps through the
 * source occurrences with a cursor and a set of seen ids held by the caller, taking one segment
 * per distinct section. Both sides stop at the first failure.
 */
#include "arranger/accompaniment/phrase/section_sources.hpp"

#include "arranger/accompaniment/chart/chart_capture.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_mapping.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_song.hpp"

namespace arranger {

namespace {

// `SongInput` is the chart as a Song, validated for each section once the section is found, or
// a ValidatedSong.
template <typename SongInput>
std::expected<std::vector<std::pair<std::string, CapturedSourceClock>>, GenerationError>
prepare_sources(const SongInput& input, const SectionSettingsMap& section_settings) {
    // Lookup uses the unvalidated song, while cutting uses the checked one. With an empty settings
    // map the loop never runs, so the song is not validated and the result is empty.
    const sequencer::Song& song = sequencer::song_of(input);
    std::vector<std::pair<std::string, CapturedSourceClock>> ranges;
    for (const auto& [id, settings] : section_settings) {
        auto section = find_song_section(song, id);
        if (!section) return std::unexpected(std::move(section.error()));
        auto chart = sequencer::checked_song(input);
        if (!chart) return std::unexpected(generation_error_from_song(chart.error()));
        // Declared inside the loop so that no section inherits content from the one before it.
        sequencer::Song section_song;
        auto source = build_section_source_song(*chart, id, section_song);
        if (!source) return std::unexpected(std::move(source.error()));
        // Asked only once the section song exists, so a section that cannot be cut reports that.
        const auto& policy = settings.options.chart_meter;
        if (!policy) {
            return std::unexpected(
                make_owned_error_text("performed chart source is missing its explicit pulse policy"));
        }
        auto range = chart_source_range_for_bars(*source, section->start_tick, policy->revision,
                                                 policy->mode);
        if (!range) return std::unexpected(std::move(range.error()));
        // Entries follow the iteration order of the settings map, not the order of sections in the
        // song.
        ranges.emplace_back(id, std::move(*range));
    }
    return ranges;
}

}  // namespace

std::expected<std::vector<std::pair<std::string, CapturedSourceClock>>, GenerationError>
prepare_motif_section_source(const sequencer::Song& song, const SectionSettingsMap& section_settings) {
    return prepare_sources(song, section_settings);
}

std::expected<std::vector<std::pair<std::string, CapturedSourceClock>>, GenerationError>
prepare_motif_section_source(const sequencer::ValidatedSong& song,
                             const SectionSettingsMap& section_settings) {
    return prepare_sources(song, section_settings);
}

// One step of a resumable walk: cursor and seen must be passed back unchanged between calls.
// Occurrences A, B, A, C yield segments for A, B and C, then SegmentsExhausted.
SectionSegmentStep extract_next_section_segment(std::size_t& cursor, std::set<std::string>& seen,
                                                const Accompaniment& plan,
                                                std::optional<std::string>& error) {
    while (cursor < plan.source_occurrences.size()) {
        // The cursor advances before anything can fail, so a later call never meets the same
        // occurrence again.
        const sequencer::PerformanceRange& occurrence = plan.source_occurrences[cursor++];
        if (!seen.insert(occurrence.section_id).second) continue;
        auto segment = extract_section_segment(plan, occurrence);
        if (!segment) {
            // The message travels through error, since SegmentFailed is returned without one. The
            // other outcomes leave error untouched.
            error = std::move(segment.error().message);
            return SegmentFailed{};
        }
        return std::move(*segment);
    }
    return SegmentsExhausted{};
}

// Collects segments in order of first occurrence; a plan without occurrences gives an empty list.
std::expected<std::vector<Accompaniment>, std::string> split_plan_by_occurrence(
    const Accompaniment& plan) {
    std::vector<Accompaniment> plans;
    std::set<std::string> seen;
    std::optional<std::string> error;
    std::size_t cursor = 0;
    for (;;) {
        SectionSegmentStep step = extract_next_section_segment(cursor, seen, plan, error);
        auto* segment = std::get_if<Accompaniment>(&step);
        // Failure and exhaustion both end the loop here, and only error tells them apart below. On
        // failure the segments gathered so far are discarded.
        if (!segment) break;
        plans.push_back(std::move(*segment));
    }
    if (error) return std::unexpected(std::move(*error));
    return plans;
}

std::vector<style::StyleManifest> build_legacy_profile_manifests(
    std::span<const style::LegacyEngineRow> rows) {
    std::vector<style::StyleManifest> manifests;
    // Room for one manifest per row is set aside before the list is filled.
    manifests.reserve(rows.size());
    style::build_legacy_profile_list(rows, manifests);
    return manifests;
}

}  // namespace arranger
