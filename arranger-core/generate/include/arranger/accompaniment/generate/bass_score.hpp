// The bass score of a built-in style: the catalog bass line on the catalog clock, then placed
// (humanized onsets and velocities, overlaps trimmed), kept within a bassist's reach and joined
// legato where the technique asks for it.
//
//   auto line = compose_catalog_bass_score(song, engine, options);
//   if (line) auto done = finish_catalog_bass_score(song, engine, options, ceiling, *line);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/bassline/line_section.hpp"
#include "arranger/events.hpp"
#include "arranger/options.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {

// By onset, then pitch (a rest ranks as pitch 0); ties keep the order they were made in.
void order_bass_events(std::vector<BassEvent>& events);

// On an ordered list: where appending and re-ordering would put the event (after every event
// it ties with); the index it landed at.
std::size_t insert_bass_event(std::vector<BassEvent>& events, BassEvent event);

// On a list ordered except at `index`: moves that event to where re-ordering would put it.
void reorder_bass_event(std::vector<BassEvent>& events, std::size_t index);

// The first event of an ordered list starting at or after the tick.
std::size_t first_bass_event_from(const std::vector<BassEvent>& events, std::uint64_t tick);

// The present candidate nearest the reference; the earlier one on equal distance.
std::optional<std::uint8_t> nearest_pitch_candidate(
    int reference, std::span<const std::optional<std::uint8_t>> candidates);

// The catalog clock of the song and the catalog bass line on it; a clock error is the
// generation options error carrying its text.
std::expected<std::vector<BassEvent>, GenerationError> compose_catalog_bass_score(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options);

struct CatalogClock;

// Humanized onsets and velocities, kept inside their chord; then, for styles that write their
// own phrasing (a catalog or phrase recipe, or the jazz walking feel), overlaps trimmed, and for
// catalog styles the legato tails joined. With a policy clock each onset is humanized inside its
// catalog bar instead, and the line is phrased as a catalog line.
void place_bass_events(const sequencer::Song& song, const style::StyleEngine& engine,
                       const GenerationOptions& options, std::vector<BassEvent>& events,
                       const CatalogClock* policy_clock = nullptr);

// A Legato (Sustain) note runs on to 8 ms (4 ms), plus up to 4 ms more at low intensity, before
// the next pitched onset in its chord and section; it is never shortened except to stop there.
void connect_bass_tails(const sequencer::Song& song, const GenerationOptions& options,
                        std::vector<BassEvent>& events);

// Placement, playability (30 ms recovery, leaps of at most 12 semitones at the planning tempo)
// and legato tails: the catalog road's last steps. A refusal leaves no partial change behind in
// the caller's line.
std::expected<std::vector<BassEvent>, GenerationError> finish_catalog_bass_score(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options, float planning_tempo, std::vector<BassEvent> events);
// The same over a song the caller has validated.
std::expected<std::vector<BassEvent>, GenerationError> finish_catalog_bass_score(
    const sequencer::ValidatedSong& song, const style::StyleEngine& engine,
    const GenerationOptions& options, float planning_tempo, std::vector<BassEvent> events);

}  // namespace arranger

namespace arranger {

// The bass of a take: a built-in style's catalog line, or a custom style's phrase or walking
// line with its gates, velocities, approaches, variation, embellishment and answer phrase;
// placed, and for built-in styles held to a bassist's reach at `planning_tempo`.
// `played_chords` are the indexes of the chords the take plays.
std::expected<std::vector<BassEvent>, GenerationError> compose_bass_score(
    const sequencer::Song& song, std::span<const std::size_t> played_chords,
    const style::StyleEngine& engine, const GenerationOptions& options, float planning_tempo);
// The same over a song the caller has validated.
std::expected<std::vector<BassEvent>, GenerationError> compose_bass_score(
    const sequencer::ValidatedSong& song, std::span<const std::size_t> played_chords,
    const style::StyleEngine& engine, const GenerationOptions& options, float planning_tempo);

// A custom line's notes as events in generator order: song ticks, chord and section, the bass
// feel's gate at the options' intensity (never past the chord) and its accent-shaped velocity.
std::vector<BassEvent> bass_events_from_line(const sequencer::Song& song, std::uint8_t bass_feel,
                                             const GenerationOptions& options,
                                             std::span<const BassLineNote> notes);

// An approach note just before a pitched root (within half its length plus 2 ticks) moves to
// the root's chromatic neighbour nearest where it was, the lower one on a tie.
void repitch_approach_notes(std::vector<BassEvent>& events);

}  // namespace arranger
