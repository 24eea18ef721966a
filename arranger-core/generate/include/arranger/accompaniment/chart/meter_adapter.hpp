// The phase-aware catalog bass and its 4/4 meter adapter. After band compose has a plan from the
// compatibility generator, the phase-aware stage admits the plan's catalog bass on the fretboard
// against a reference line composed at the practice ceiling. A song whose bars are all 4/4 but
// that starts or breaks off mid-bar is composed as a nominal song of whole 4/4 bars (padding the
// gaps with unheard N.C. chords) and the results are mapped back onto the song.
//
//   auto nominal = compose_nominal_song(song);       // or InvalidSong
//   auto ok = generate_accompaniment_phase_aware(song, plan, manifest);  // plan changed on success
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arranger/accompaniment/generate/practice_time.hpp"
#include "arranger/events.hpp"
#include "arranger/records.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {

// Most nominal bars the adapter composes.
inline constexpr std::uint64_t kNominalBarLimit = 4096;

// A stretch of the song and the stretch of the nominal song it is composed as (equal lengths).
struct NominalSpan {
    std::uint64_t nominal_start = 0;
    std::uint64_t nominal_end = 0;
    std::uint64_t actual_start = 0;
    std::uint64_t actual_end = 0;

    bool operator==(const NominalSpan&) const = default;
};

struct NominalComposition {
    sequencer::Song song;
    std::vector<NominalSpan> map;  // in timeline order
    std::map<std::string, std::string> chord_origins;  // nominal chord id -> source chord id

    bool operator==(const NominalComposition&) const = default;
};

std::expected<NominalComposition, GenerationError> compose_nominal_song(const sequencer::Song& song);
// The same over a song the caller has validated.
std::expected<NominalComposition, GenerationError> compose_nominal_song(
    const sequencer::ValidatedSong& song);

// The song stretch the nominal [start, start + length) lands on, cut at the end of its span;
// nothing for a start in padding.
std::optional<TickSpan> map_nominal_span(const NominalComposition& composition,
                                         std::uint64_t start, std::uint64_t length);

// An unheard N.C. chord over [nominal_start, nominal_end); `count` chords were made before it.
sequencer::Chord meter_padding_chord(std::uint64_t nominal_start, std::uint64_t nominal_end,
                                     std::size_t count);

std::optional<sequencer::Section> map_section_to_nominal(std::span<const NominalSpan> map,
                                                         const sequencer::Section& section);

// On chords sorted by start: some chord starts before the one before it ends.
bool chord_spans_overlap(std::span<const sequencer::Chord> sorted);

// The nominal plan's events on the song: an event starting in padding is dropped, the others
// take the mapped span, the source chord id and the song section holding their new start.
std::vector<BassEvent> map_nominal_bass(const NominalComposition& composition,
                                        const sequencer::Song& song,
                                        std::span<const BassEvent> events);
std::vector<DrumEvent> map_nominal_drums(const NominalComposition& composition,
                                         const sequencer::Song& song,
                                         std::span<const DrumEvent> events);

// The smaller of the style's maximum tempo and 320 over the ALT TIME factor (640 at half time,
// 160 at double time), never below the song tempo.
float phase_aware_ceiling(float maximum_bpm, std::uint8_t alt_time, float song_tempo);

// The plan is replaced only on success; on failure it is exactly what the caller passed.
std::expected<void, GenerationError> generate_accompaniment_phase_aware(
    const sequencer::Song& song, Accompaniment& plan, const style::StyleManifest& manifest);

}  // namespace arranger
