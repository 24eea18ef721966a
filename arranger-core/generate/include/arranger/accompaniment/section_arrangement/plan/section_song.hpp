// Section songs: one source section of a chart cut out as a song of its own, so that every
// section can be planned on its own clock and under its own band settings.
//
//   auto song = build_section_source_song(chart, "verse");  // chart source form: the section's
//                                                           // sliced meters and instructions
//   auto slow = build_slow_section_song(chart, "verse");    // slow practice: chords only
//   auto manifest = resolve_section_style_manifest(settings);
//
// A section song runs from tick 0 to the section's length and holds one section over all of it;
// the chords that overlap the section are clipped to it. Nothing here changes its inputs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/records.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {

// The first section of the song with that id, else "section band settings refer to a missing
// source" (invalid song model).
std::expected<sequencer::Section, GenerationError> find_song_section(const sequencer::Song& song,
                                                                     std::string_view section_id);

// The captured manifest, else the registry's, validated and carrying the settings' style id.
// Style id, lookup and validation failures are style registry errors; a manifest of another
// style is "section style identity must match its captured manifest" (invalid options).
std::expected<style::StyleManifest, GenerationError> resolve_section_style_manifest(
    const SectionBandSettings& settings);

// As resolve_section_style_manifest, without copying: the manifest lives in `settings` or in
// the process-wide registry.
std::expected<const style::StyleManifest*, GenerationError> section_style_manifest(
    const SectionBandSettings& settings);

// The song's copy holding only `section`, moved to tick 0, and the chords clipped to it.
sequencer::Song cut_section_song(const sequencer::Song& song, const sequencer::Section& section);

// The chord cut to [window_start, window_end) on window-relative ticks; nothing when the two
// do not overlap (touching is no overlap). The chord's end saturates at the largest tick.
std::optional<sequencer::Chord> clip_source_span_to_window(std::uint64_t window_start,
                                                           std::uint64_t window_end,
                                                           const sequencer::Chord& chord);

// The slow-practice form: the validated chart, cut to the section and validated again.
std::expected<sequencer::Song, GenerationError> build_slow_section_song(
    const sequencer::Song& song, std::string_view section_id);

// The chart source form: the slow-practice cut plus the meters of the chart's clock sliced to
// the section (its time signature is the slice's opening meter) and the chart's playback
// instructions clipped to it; schema 3 when either is present.
std::expected<sequencer::Song, GenerationError> build_section_source_song(
    const sequencer::Song& song, std::string_view section_id);

// Both forms from a chart the caller has validated: the section song is written into
// `section_song` and handed back checked (it refers to `section_song`, which the caller keeps).
std::expected<sequencer::ValidatedSong, GenerationError> build_slow_section_song(
    const sequencer::ValidatedSong& chart, std::string_view section_id,
    sequencer::Song& section_song);
std::expected<sequencer::ValidatedSong, GenerationError> build_section_source_song(
    const sequencer::ValidatedSong& chart, std::string_view section_id,
    sequencer::Song& section_song);

}  // namespace arranger
