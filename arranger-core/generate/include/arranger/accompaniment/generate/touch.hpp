// Touch: the player's hand choice for the bass and the drums, applied after the notes exist.
// It moves velocities, lengths, accents, techniques and articulations; it never adds or drops
// an event and never moves an onset.
//
//   apply_drum_touch(song, options, drums);                        // part generation
//   auto ok = apply_bass_touch_to_accompaniment(song, plan, &adm);  // then the plan validates
//   apply_bass_touch_in_window(song, origin, bass, drums, hand, release);  // one section
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "arranger/accompaniment/generate/catalog_reachability/admission.hpp"
#include "arranger/accompaniment/playability/fretboard.hpp"
#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/events.hpp"
#include "arranger/options.hpp"
#include "arranger/records.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// Bass hand values.
inline constexpr std::uint8_t kBassHandNatural = 0;
inline constexpr std::uint8_t kBassHandKick = 1;
inline constexpr std::uint8_t kBassHandMute = 2;
inline constexpr std::uint8_t kBassHandConnect = 3;

// Drum hand values; every value from 3 up plays the stick rules.
inline constexpr std::uint8_t kDrumHandNatural = 0;
inline constexpr std::uint8_t kDrumHandGhosts = 1;
inline constexpr std::uint8_t kDrumHandBackbeat = 2;
inline constexpr std::uint8_t kDrumHandStick = 3;

// The ticks by which the next onset is reached early, by (section id, event position); none
// means no reduction.
using BassReleaseLookup =
    std::function<std::optional<std::uint64_t>(std::string_view label, std::size_t position)>;

// 28 ms at the song tempo in ticks, rounded (the kick rule's window).
std::uint64_t touch_window_ticks(const sequencer::Song& song);

// The song-tick length of the fretting hand moving from `a` to `b`: 0 when `a` is open, else
// ceil(tpq x tempo x shift x |fret difference| / 60000), saturating.
std::uint64_t shift_time_ticks(const sequencer::Song& song, std::uint16_t shift_ms_per_fret,
                               const FretboardCandidate& a, const FretboardCandidate& b);

// The bass rules on a window of the song whose event ticks are relative to `tick_origin`.
void apply_bass_touch_in_window(const sequencer::Song& song, std::uint64_t tick_origin,
                                std::vector<BassEvent>& bass, std::span<const DrumEvent> drums,
                                std::uint8_t hand, const BassReleaseLookup& release);

// The plan's bass hand on its bass events, the connect rule reaching the next onset early by
// the admission's hand shift; then the plan is validated. A locked bass or hand 0 leaves the
// plan alone and succeeds without validating.
std::expected<void, GenerationError> apply_bass_touch_to_accompaniment(
    const sequencer::Song& song, Accompaniment& plan, const BassAdmission* admission);

// The drums hand, then (featured drums only) the push into off-downbeat chord changes. A
// locked drum part is left alone.
void apply_drum_touch(const sequencer::Song& song, const GenerationOptions& options,
                      std::vector<DrumEvent>& drums);

// The first event (drums ordered by tick) whose tick is at least q - (bar / 2 + window).
std::size_t count_events_before(std::span<const DrumEvent> drums, std::uint64_t q,
                                std::uint64_t bar, std::uint64_t window);

}  // namespace arranger
