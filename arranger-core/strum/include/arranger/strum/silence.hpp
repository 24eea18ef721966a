// Harmonic silence: a section whose chart is one unbroken run of explicit "N.C." chords gets a
// silent admitted guitar source (no setups, notes, gestures or voicings; one no-chord rest per
// chord), so locks, boundaries and verification treat it like any other section. Beside it live
// the small predicates guitar capture checks read, and the ordered searches admission uses.
//
//   auto silent = validate_harmonic_silence(song, 2, cyclic);
//   if (is_harmonic_silence_source(*silent)) ...   // always true for what it built
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "arranger/guitar_records.hpp"
#include "arranger/records.hpp"
#include "arranger/services.hpp"

namespace arranger {

using OptionalCaptureMap = std::map<std::string, std::optional<CapturedGuitarSource>>;

// Declared with the cross-calls in arranger/services.hpp:
//   validate_harmonic_silence(song, policy revision 1 or 2, cyclic byte)

// Exactly the shape validate_harmonic_silence builds.
bool is_harmonic_silence_source(const CapturedGuitarSource& source);
// Absent captures are skipped; an empty map passes.
bool all_entries_plain(const OptionalCaptureMap& captures);
bool all_boundary_sources_plain(const BoundarySourceMap& sources);
bool any_setup_has_chart_pulse(const OptionalCaptureMap& captures);
bool any_setup_has_chart_pulse(const BoundarySourceMap& sources);
// False when `points` is absent.
bool meter_points_differ(const std::optional<std::span<const sequencer::MeterPoint>>& points,
                         const CapturedGuitarSource& source);
// False when `capture` is absent. The clock's pulse stands for a setup kind and its chart-meter
// revision for the setup's pulse revision.
bool capture_entry_differs(const CapturedGuitarSource* capture, const CapturedSourceClock& clock);

// Halving searches over lists in onset order: the number of leading elements passing the test.
std::size_t first_note_at_or_after(std::span<const GuitarNote* const> notes,
                                   const GuitarNote& key);
std::size_t first_note_after(std::span<const GuitarNote* const> notes, const GuitarNote& key);
std::size_t first_gesture_at_or_after(std::span<const GuitarGesture> gestures,
                                      std::uint64_t tick);
std::size_t first_gesture_from_span_start(std::span<const GuitarGesture* const> gestures,
                                          const GuitarVoicing& voicing);
std::size_t first_gesture_from_span_end(std::span<const GuitarGesture* const> gestures,
                                        const GuitarVoicing& voicing);

}  // namespace arranger
