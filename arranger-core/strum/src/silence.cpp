// Harmonic silence, the capture predicates guitar capture checks read, and the halving searches
// of note, control and gesture admission.
#include "arranger/strum/silence.hpp"

#include <algorithm>
#include <limits>

#include "arranger/strum/admission.hpp"
#include "arranger/strum/spans.hpp"
#include "arranger/style/no_chord.hpp"
#include "sequencer/written_meter.hpp"
#include "planner/entry.hpp"
#include "tick_arith.hpp"

namespace arranger {
namespace {

// These two overloads let the templates below read both kinds of map. A null result means that the
// entry holds no capture; otherwise the pointer refers into the entry and lives as long as it
// does.
const CapturedGuitarSource* capture_of(const std::optional<CapturedGuitarSource>& entry) {
    return entry ? &*entry : nullptr;
}
const CapturedGuitarSource* capture_of(const BoundarySource& entry) {
    return entry.capture ? &*entry.capture : nullptr;
}

// An entry without a capture counts as silent, and an empty map gives true.
template <typename Captures>
bool all_silent(const Captures& captures) {
    return std::all_of(captures.begin(), captures.end(), [](const auto& entry) {
        const CapturedGuitarSource* capture = capture_of(entry.second);
        return !capture || is_harmonic_silence_source(*capture);
    });
}

// One setup with a pulse kind in one capture is enough. Entries without a capture or without
// setups add nothing, so an empty map gives false.
template <typename Captures>
bool any_chart_pulse(const Captures& captures) {
    return std::any_of(captures.begin(), captures.end(), [](const auto& entry) {
        const CapturedGuitarSource* capture = capture_of(entry.second);
        return capture && std::any_of(capture->setups.begin(), capture->setups.end(),
                                      [](const GuitarSetup& s) { return s.kind != kSetupNoPulse; });
    });
}

// A binary search that returns how many leading elements satisfy `below`, which is also the index
// of the first that does not, or the size if there is none. The list must hold those elements
// first. For onsets 0, 480, 480, 960, the test "< 480" gives 1 and "<= 480" gives 3.
template <typename List, typename Below>
std::size_t leading(const List& list, Below below) {
    return static_cast<std::size_t>(std::partition_point(list.begin(), list.end(), below) -
                                    list.begin());
}

}  // namespace

// Accepts a song only when its chords are all N.C. and cover it from tick 0 to its end, then
// builds a capture that holds rest ranges and no setups, notes, gestures or voicings.
std::expected<CapturedGuitarSource, GuitarPlanError> validate_harmonic_silence(
    const sequencer::Song& song, std::uint8_t policy, std::uint8_t cyclic) {
    // The size limits come first, so the model validation only has to walk songs within them.
    if (auto fits = check_song_input_capacity(song); !fits) return std::unexpected(fits.error());
    if (auto valid = sequencer::validate_song(song); !valid) {
        return std::unexpected(GuitarPlanError::song_model(valid.error().message));
    }
    CapturedGuitarSource source;
    std::uint64_t cursor = 0;
    for (const auto& chord : song.chords) {
        // Each chord must start exactly where the last one ended. After a chord from 0 to 1920, a
        // start at 1900 (overlap) or 2000 (gap) fails.
        if (!style::is_no_chord(chord) || chord.start_tick != cursor) {
            return std::unexpected(
                performance_error("harmonic silence requires contiguous explicit N.C. coverage"));
        }
        // A sum past the 64-bit range stays at the top, so it cannot wrap to a small tick that a
        // later chord might match.
        const std::uint64_t end = sat_add(cursor, chord.length_ticks);
        source.rest_ranges.push_back({cursor, end, kRestNoChord});
        cursor = end;
    }
    // Catches cover that stops short of the song's end or runs past it. With no chords the cursor
    // is still 0, so a song of any positive length fails here.
    if (cursor != song.length_ticks) {
        return std::unexpected(performance_error("harmonic silence must cover the complete source"));
    }
    // The policy and tempo go into both the witness and the source, and the two copies have to
    // agree. With nothing to play, the song's own tempo serves as the planning ceiling.
    source.witness.policy_revision = policy;
    source.witness.planning_ceiling_bpm = song.tempo_bpm;
    source.witness.cyclic = cyclic;
    source.meter_points = song.meter_points;
    source.length_ticks = cursor;
    source.schema = 1;
    source.policy_revision = policy;
    source.tempo_bpm = song.tempo_bpm;
    source.numerator = song.time_signature.numerator;
    source.denominator = song.time_signature.denominator;
    source.ticks_per_quarter = song.ticks_per_quarter;
    return planner::admit_and_verify(std::move(source));
}

// Tests a finished capture for the shape validate_harmonic_silence builds: no playing material,
// and N.C. rests that join end to end from 0 to the length. A capture of length 0 without rests
// also passes.
bool is_harmonic_silence_source(const CapturedGuitarSource& source) {
    if (!source.setups.empty() || !source.notes.empty() || !source.gestures.empty() ||
        !source.voicings.empty()) {
        return false;
    }
    std::uint64_t cursor = 0;
    for (const auto& range : source.rest_ranges) {
        if (range.start_tick != cursor || range.kind != kRestNoChord) return false;
        cursor = range.end_tick;
    }
    return cursor == source.length_ticks;
}

bool all_entries_plain(const OptionalCaptureMap& captures) { return all_silent(captures); }
bool all_boundary_sources_plain(const BoundarySourceMap& sources) { return all_silent(sources); }
bool any_setup_has_chart_pulse(const OptionalCaptureMap& captures) {
    return any_chart_pulse(captures);
}
bool any_setup_has_chart_pulse(const BoundarySourceMap& sources) {
    return any_chart_pulse(sources);
}

bool meter_points_differ(const std::optional<std::span<const sequencer::MeterPoint>>& points,
                         const CapturedGuitarSource& source) {
    // Without points there is nothing to compare, which counts as no difference.
    if (!points) return false;
    // The sizes are compared first, so meter_points_equal is only asked about lists of the same
    // length.
    return points->size() != source.meter_points.size() ||
           !sequencer::meter_points_equal(*points, source.meter_points);
}

// A missing capture never differs. A present one must match the clock's time signature and meter
// points, and then each setup must match its pulse and chart revision.
bool capture_entry_differs(const CapturedGuitarSource* capture, const CapturedSourceClock& clock) {
    if (!capture) return false;
    if (capture->numerator != clock.numerator || capture->denominator != clock.denominator ||
        capture->meter_points.size() != clock.meter_points.size() ||
        !sequencer::meter_points_equal(capture->meter_points, clock.meter_points)) {
        return true;
    }
    // A setup without a pulse always differs, and a clock without a pulse makes every setup
    // differ. A capture with no setups passes this step.
    return std::any_of(capture->setups.begin(), capture->setups.end(), [&](const GuitarSetup& s) {
        return s.kind == kSetupNoPulse || !clock.pulse ||
               s.kind != static_cast<std::uint8_t>(*clock.pulse) ||
               s.pulse_revision != clock.chart_meter_revision;
    });
}

// Together with first_note_after this brackets the notes that share the key's onset. The notes
// must be sorted by onset; only the key's onset tick is read.
std::size_t first_note_at_or_after(std::span<const GuitarNote* const> notes,
                                   const GuitarNote& key) {
    return leading(notes, [&](const GuitarNote* n) { return n->onset_tick < key.onset_tick; });
}

std::size_t first_note_after(std::span<const GuitarNote* const> notes, const GuitarNote& key) {
    return leading(notes, [&](const GuitarNote* n) { return n->onset_tick <= key.onset_tick; });
}

// Needs the gestures sorted by first onset, and returns the size when all of them start before the
// tick.
std::size_t first_gesture_at_or_after(std::span<const GuitarGesture> gestures,
                                      std::uint64_t tick) {
    return leading(gestures, [&](const GuitarGesture& g) { return g.first_onset_tick < tick; });
}

// The lower end of a voicing's gestures; first_gesture_from_span_end gives the upper one. For a
// span from 480 to 960 and sorted first onsets 0, 480, 720, 960, the results are 1 and 3, so
// gestures 1 and 2 belong to it and the one at 960 falls to the next span.
std::size_t first_gesture_from_span_start(std::span<const GuitarGesture* const> gestures,
                                          const GuitarVoicing& voicing) {
    return leading(gestures,
                   [&](const GuitarGesture* g) { return g->first_onset_tick < voicing.start_tick; });
}

std::size_t first_gesture_from_span_end(std::span<const GuitarGesture* const> gestures,
                                        const GuitarVoicing& voicing) {
    return leading(gestures,
                   [&](const GuitarGesture* g) { return g->first_onset_tick < voicing.end_tick; });
}

// The names the band arrangement's guitar capture checks call these by.
bool is_plain_uncontrolled_note(const CapturedGuitarSource& source) {
    // Stricter than a test of notes alone: a setup, gesture or voicing, or a gap in the rests,
    // also makes this false.
    return is_harmonic_silence_source(source);
}
bool all_entries_plain(const BoundarySourceMap& plans) { return all_boundary_sources_plain(plans); }
bool any_entry_has_active_snapshot(const BoundarySourceMap& plans) {
    return any_setup_has_chart_pulse(plans);
}
bool source_text_differs(const std::optional<ChartMeterCapture>& chart,
                         const GuitarCapture& capture) {
    // No chart means no difference. Otherwise only the meter points are compared, against the
    // performed source of the capture.
    if (!chart) return false;
    return meter_points_differ(std::span<const sequencer::MeterPoint>(chart->meter_points),
                               capture.performed);
}
bool capture_entry_differs(const CapturedGuitarSource& plan, const CapturedSourceClock& clock) {
    return capture_entry_differs(&plan, clock);
}

}  // namespace arranger
