/*
 * Cuts one section out of a song into a song of its own that starts at tick zero, and resolves the
 * style manifest that a section's settings name. The builders that take a plain song validate it
 * first and then call the overloads that take a validated chart. Those look the section up by id,
 * cut it, and validate the cut before reporting success. The slow form leaves the chart's meter
 * points and playback instructions as copied, while the source form replaces them with what
 * applies inside the section's own span.
 */
#include "arranger/accompaniment/section_arrangement/plan/section_song.hpp"

#include <algorithm>
#include <utility>

#include "arranger/style/registry.hpp"
#include "arranger/style/style_id.hpp"
#include "plan_errors.hpp"
#include "tick_math.hpp"
#include "sequencer/meter_clock.hpp"
#include "sequencer/playback_instructions.hpp"

namespace arranger {
namespace {

// Schema number for a source cut that carries meter points or playback instructions. A cut with
// neither keeps the number copied from the chart.
constexpr std::uint32_t kMeteredSongSchema = 3;

// Maps the song checker's error to GenerationError, so the callers below can pass a failure up as
// it is.
std::expected<sequencer::ValidatedSong, GenerationError> check_song(const sequencer::Song& song) {
    auto checked = sequencer::checked_song(song);
    if (!checked) return std::unexpected(generation_error_from_song(checked.error()));
    return *checked;
}

// Find and cut: the part both section forms share.
std::expected<sequencer::Section, GenerationError> cut_checked(const sequencer::ValidatedSong& chart,
                                                               std::string_view section_id,
                                                               sequencer::Song& section_song) {
    auto section = find_song_section(chart.song(), section_id);
    if (!section) return std::unexpected(std::move(section.error()));
    // Written only after the lookup succeeds, so an unknown id leaves the caller's song untouched.
    // The section returned still has its chart ticks, which the source form needs to slice the
    // clock; the copy inside the cut is moved to tick zero.
    section_song = cut_section_song(chart.song(), *section);
    return section;
}

// A public form over an unchecked chart: the chart is validated first, as every form does.
template <typename Build>
std::expected<sequencer::Song, GenerationError> build_from_unchecked(const sequencer::Song& chart,
                                                                     std::string_view section_id,
                                                                     Build build) {
    auto checked = check_song(chart);
    if (!checked) return std::unexpected(std::move(checked.error()));
    sequencer::Song section_song;
    // The builder fills section_song by reference and returns its checked form. That form serves
    // here only as the verdict, and the plain song is what goes back.
    auto built = build(*checked, section_id, section_song);
    if (!built) return std::unexpected(std::move(built.error()));
    return section_song;
}

}  // namespace

std::expected<sequencer::Section, GenerationError> find_song_section(const sequencer::Song& song,
                                                                     std::string_view section_id) {
    // Linear search by exact id. If an id occurs twice, the first section in list order is taken.
    const auto found = std::ranges::find(song.sections, section_id, &sequencer::Section::id);
    if (found == song.sections.end()) {
        return std::unexpected(
            detail::invalid_song_model("section band settings refer to a missing source"));
    }
    // Returns a copy, so the result does not depend on the song staying alive or unchanged.
    return *found;
}

// Returns a pointer that may lead into settings.manifest, so the settings must outlive every use
// of it. A manifest captured in the settings takes precedence over the registry.
std::expected<const style::StyleManifest*, GenerationError> section_style_manifest(
    const SectionBandSettings& settings) {
    // The id is parsed even when a captured manifest is present, so an id that does not parse is
    // refused on both paths.
    auto id = style::new_style_id(settings.style_id);
    if (!id) return std::unexpected(generation_error_from(std::move(id.error())));
    const style::StyleManifest* manifest = nullptr;
    if (settings.manifest) {
        manifest = &*settings.manifest;
    } else {
        auto found = style::lookup_style_manifest(style::init_style_registry(), *id);
        if (!found) return std::unexpected(generation_error_from(std::move(found.error())));
        manifest = *found;
    }
    // Both sources pass through this check, so a captured manifest gets the same validation as one
    // from the registry.
    if (auto ok = style::validate_style_manifest(*manifest); !ok) {
        return std::unexpected(generation_error_from(std::move(ok.error())));
    }
    // A captured manifest can carry a different id from the settings around it. Without this
    // comparison a section could name one style and be built from another.
    if (manifest->id.text() != settings.style_id) {
        return std::unexpected(
            invalid_generation_options("section style identity must match its captured manifest"));
    }
    return manifest;
}

// Same resolution and same errors, but returns a copy of the manifest that stays valid after the
// settings are gone.
std::expected<style::StyleManifest, GenerationError> resolve_section_style_manifest(
    const SectionBandSettings& settings) {
    auto manifest = section_style_manifest(settings);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    return **manifest;
}

// Keeps the part of a chord inside the window and rebases it to the window start. With window 960
// to 1920 and a chord at 480 of length 960, the chord ends at 1440, the overlap is 960 to 1440,
// and the result starts at 0 with length 480.
std::optional<sequencer::Chord> clip_source_span_to_window(std::uint64_t window_start,
                                                           std::uint64_t window_end,
                                                           const sequencer::Chord& chord) {
    // Saturates because a wrapped end would be a small number and make a late chord look as if it
    // ended before the window.
    const std::uint64_t chord_end = detail::saturating_end(chord.start_tick, chord.length_ticks);
    const std::uint64_t start = std::max(chord.start_tick, window_start);
    const std::uint64_t end = std::min(window_end, chord_end);
    // Also drops chords that merely touch a window edge and chords of zero length. It guarantees
    // that the subtraction below gives at least 1.
    if (start >= end) return std::nullopt;
    sequencer::Chord clipped = chord;
    clipped.start_tick = start - window_start;
    clipped.length_ticks = end - start;
    return clipped;
}

// Needs section.end_tick at or after section.start_tick, since the length is an unsigned
// difference. The result is not validated here; the builders below do that.
sequencer::Song cut_section_song(const sequencer::Song& song, const sequencer::Section& section) {
    sequencer::Song cut;
    cut.name = song.name;
    cut.schema = song.schema;
    cut.tempo_bpm = song.tempo_bpm;
    cut.time_signature = song.time_signature;
    cut.ticks_per_quarter = song.ticks_per_quarter;
    // These two are copied as they stand, at chart ticks. The source form overwrites both after
    // the cut.
    cut.meter_points = song.meter_points;
    cut.playback_instructions = song.playback_instructions;
    cut.attachment = song.attachment;
    cut.length_ticks = section.end_tick - section.start_tick;
    // The copy keeps the section's id and other fields and changes only its ticks: a section from
    // 1920 to 3840 becomes 0 to 1920, which matches the song length set above.
    sequencer::Section only = section;
    only.start_tick = 0;
    only.end_tick = cut.length_ticks;
    cut.sections.push_back(std::move(only));
    // Chords keep their chart order, and those with no overlap are left out.
    for (const sequencer::Chord& chord : song.chords) {
        if (auto clipped = clip_source_span_to_window(section.start_tick, section.end_tick, chord)) {
            cut.chords.push_back(std::move(*clipped));
        }
    }
    return cut;
}

std::expected<sequencer::Song, GenerationError> build_slow_section_song(
    const sequencer::Song& song, std::string_view section_id) {
    // The lambda passes a validated chart and an output song, which selects the three-argument
    // overload rather than this function again.
    return build_from_unchecked(song, section_id,
                                [](const sequencer::ValidatedSong& chart, std::string_view id,
                                   sequencer::Song& out) { return build_slow_section_song(chart, id, out); });
}

std::expected<sequencer::Song, GenerationError> build_section_source_song(
    const sequencer::Song& song, std::string_view section_id) {
    return build_from_unchecked(song, section_id,
                                [](const sequencer::ValidatedSong& chart, std::string_view id,
                                   sequencer::Song& out) { return build_section_source_song(chart, id, out); });
}

std::expected<sequencer::ValidatedSong, GenerationError> build_slow_section_song(
    const sequencer::ValidatedSong& chart, std::string_view section_id,
    sequencer::Song& section_song) {
    // The cut needs no more work in this form: meter, schema and instructions stay as the chart
    // had them.
    auto section = cut_checked(chart, section_id, section_song);
    if (!section) return std::unexpected(std::move(section.error()));
    return check_song(section_song);
}

std::expected<sequencer::ValidatedSong, GenerationError> build_section_source_song(
    const sequencer::ValidatedSong& chart, std::string_view section_id,
    sequencer::Song& section_song) {
    const sequencer::Song& song = chart.song();
    auto section = cut_checked(chart, section_id, section_song);
    if (!section) return std::unexpected(std::move(section.error()));
    // The clock is built from the whole chart and then sliced, because the meter in force at the
    // section start may have been set by a change before it.
    auto clock = sequencer::build_song_clock(song);
    if (!clock) return std::unexpected(generation_error_from_song(clock.error()));
    auto slice = sequencer::slice_meter_clock(*clock, section->start_tick, section->end_tick);
    if (!slice) return std::unexpected(detail::invalid_song_model(slice.error().message));
    // The section keeps the meter it opens in, so a section after a meter change is not read
    // in the chart's opening meter.
    section_song.meter_points = sequencer::canonical_meter_points(*slice);
    // Taken from the same slice as the meter points, so the two agree on the section's opening
    // meter.
    section_song.time_signature = {slice->numerator(), slice->denominator()};
    auto instructions = sequencer::clip_playback_instructions(
        song.playback_instructions, song.length_ticks, section->start_tick, section->end_tick);
    if (!instructions) return std::unexpected(detail::invalid_song_model(instructions.error().message));
    section_song.playback_instructions = std::move(*instructions);
    if (!section_song.meter_points.empty() || !section_song.playback_instructions.empty()) {
        section_song.schema = kMeteredSongSchema;
    }
    // Checked last because meter, instructions and schema all changed after the cut. On failure
    // section_song is already filled in, so callers must look at the result before using it.
    return check_song(section_song);
}

}  // namespace arranger
