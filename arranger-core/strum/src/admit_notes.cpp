// Note and gesture admission: notes agree with their voicings string by string and never overlap
// on one string, gestures are pick motions a hand can make, every note belongs to one gesture,
// chart-pulse gestures sit where the pulse can write them, catalog harmony is struck whole at
// least once, and no note sounds inside an explicit silence.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "arranger/strum/admission.hpp"
#include "arranger/strum/figures.hpp"
#include "arranger/strum/silence.hpp"
#include "sequencer/written_meter.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

// Wraps the text as a performance error in unexpected form, so each pass can return it whatever
// its own result type is.
std::unexpected<GuitarPlanError> refuse(std::string_view text) {
    return std::unexpected(performance_error(text));
}

// Working state shared by the passes of one admission run.
struct NoteAdmission {
    // Sorted by note id and built once all notes have passed. Its entries point into source.notes,
    // so the source must outlive this state.
    NoteIndex notes;
    // One list per string, in onset order and without overlaps, which is what lets
    // note_crosses_rest look at a single note per string.
    StringNoteLists strings;
    std::vector<char> owned;  // by position in `notes`
    // Goes up once for each note a gesture claims; the last ownership check compares it with the
    // note count.
    std::size_t owned_count = 0;
    // Holds the earliest gesture on each voicing, or null when none strikes it.
    std::vector<const GuitarGesture*> first_gesture;  // by voicing
};

bool note_matches_voicing(const CapturedGuitarSource& source, const GuitarNote& note,
                          const GuitarVoicing& voicing) {
    // The string test comes first because frets and pitches are indexed by note.string below.
    // Velocity must lie in 1 to 127.
    if (note.string > 5 || note.velocity == 0 || note.velocity > 127) return false;
    // The gate must be non-empty and lie wholly inside the voicing. With a voicing from 0 to 1920,
    // a note ending at 1920 passes and one ending at 1921 does not.
    if (note.onset_tick >= note.end_tick || note.onset_tick < voicing.start_tick ||
        note.end_tick > voicing.end_tick || note.end_tick > source.length_ticks) {
        return false;
    }
    if (note.label != voicing.label || note.provenance != voicing.provenance) return false;
    // A muted string admits no note, an open string only fret 0, and a fretted string only the
    // fret the voicing stores.
    const fret::StringFret string = voicing.frets[note.string];
    if (string.is_muted() || (string.is_open() && note.fret != 0) ||
        (string.is_fretted() && note.fret != string.fret)) {
        return false;
    }
    return voicing.pitches[note.string] == note.pitch;
}

// Walks the notes once in onset order, checking each against its voicing and its string, then
// builds the index and the ownership flags that the gesture pass needs.
std::expected<void, GuitarPlanError> admit_notes(const CapturedGuitarSource& source,
                                                 NoteAdmission& state) {
    // End tick of the latest note on each string. Zero lets the first note start at tick 0.
    std::array<std::uint64_t, 6> string_end{};
    std::unordered_set<std::uint64_t> ids;
    ids.reserve(source.notes.size());
    for (std::size_t i = 0; i < source.notes.size(); ++i) {
        const GuitarNote& note = source.notes[i];
        // Equal onsets pass here, since separate strings may start together; only a step backwards
        // is refused.
        if (i > 0 && note.onset_tick < source.notes[i - 1].onset_tick) {
            return refuse("notes must be in performed onset order");
        }
        // Must come before the next check, which uses the index to subscript the voicings.
        if (note.voicing >= source.voicings.size()) return refuse("note voicing index");
        // The id is inserted only if the note matches, and insert reports false for an id already
        // seen, so duplicates are refused here too.
        if (!note_matches_voicing(source, note, source.voicings[note.voicing]) ||
            !ids.insert(note.note_id).second) {
            return refuse("note identity/span/string/voicing mismatch");
        }
        // Touching gates are allowed: after a note ending at 480, an onset of 480 passes and 479
        // is refused.
        if (note.onset_tick < string_end[note.string]) {
            return refuse("one physical string holds overlapping note gates");
        }
        string_end[note.string] = note.end_tick;
        // Each onset is at or past the previous end on this string, so the list is ordered by
        // onset and by end alike.
        state.strings[note.string].push_back(&note);
    }
    // Ids are known to be unique by now, so the index drops nothing and has one entry per note.
    // The flags sized on the next line therefore cover every index position.
    state.notes = index_notes_by_id(source.notes);
    state.owned.assign(source.notes.size(), 0);
    return {};
}

// Claims the notes of one gesture and checks that they form a single sweep. The gesture must list
// at least one note; admit_gestures checks that before calling.
std::expected<void, GuitarPlanError> admit_gesture_notes(const GuitarGesture& gesture,
                                                         NoteAdmission& state) {
    const GuitarNote* previous = nullptr;
    for (const std::uint64_t id : gesture.note_ids) {
        // The position is needed as well as the note, because the ownership flags follow index
        // order and not source order.
        const auto at = state.notes.position(id);
        if (!at) return refuse("gesture references absent note");
        const GuitarNote& note = *state.notes.entries[*at].second;
        // The flag catches a note claimed by two gestures and also one listed twice in the same
        // gesture.
        if (state.owned[*at] || note.gesture_id != gesture.gesture_id ||
            note.voicing != gesture.voicing || note.direction != gesture.direction) {
            return refuse("note does not belong to its declared gesture");
        }
        if (previous) {
            // Direction 0 needs rising string numbers and any other value falling ones, with
            // strictly later onsets. Strings 0, 1, 2 at ticks 0, 5, 10 pass with direction 0;
            // ticks 0, 5, 5 do not.
            const bool string_order = gesture.direction == 0 ? note.string > previous->string
                                                             : note.string < previous->string;
            if (!string_order || note.onset_tick <= previous->onset_tick) {
                return refuse("sweep has nonphysical string/onset order");
            }
        }
        state.owned[*at] = 1;
        ++state.owned_count;
        previous = &note;
    }
    // The loop has resolved every id, so find cannot return null here, and previous now points at
    // the last note.
    const GuitarNote& first = *state.notes.find(gesture.note_ids.front());
    if (first.onset_tick != gesture.first_onset_tick ||
        previous->onset_tick != gesture.last_onset_tick) {
        return refuse("gesture boundary does not match actual notes");
    }
    return {};
}

// A chart pulse must be able to write the bar the gesture starts in; the meter itself is not kept.
std::expected<void, GuitarPlanError> admit_chart_pulse(const CapturedGuitarSource& source,
                                                       const GuitarSetup& setup,
                                                       const GuitarGesture& gesture,
                                                       const sequencer::MeterClock& clock) {
    // A setup without a chart pulse has no written bar to satisfy.
    if (setup.kind == kSetupNoPulse) return {};
    // Uses the meter in force at the gesture's first onset, so a meter change elsewhere in the
    // song does not affect the result.
    const auto position = sequencer::locate_clock_position(clock, gesture.first_onset_tick);
    if (!position) return refuse(position.error().message);
    const auto meter = sequencer::compose_written_meter(
        position->numerator, position->denominator, source.ticks_per_quarter,
        position->beat_groups, setup.pulse_revision, static_cast<sequencer::Pulse>(setup.kind));
    if (!meter) return refuse(meter.error().message);
    return {};
}

// Takes the gestures in onset order, claims their notes, tests their chart pulse and records the
// first gesture on each voicing. It needs the index and flags that admit_notes leaves in the
// state.
std::expected<void, GuitarPlanError> admit_gestures(const CapturedGuitarSource& source,
                                                    const sequencer::MeterClock& clock,
                                                    NoteAdmission& state) {
    std::unordered_set<std::uint64_t> ids;
    ids.reserve(source.gestures.size());
    state.first_gesture.assign(source.voicings.size(), nullptr);
    for (std::size_t g = 0; g < source.gestures.size(); ++g) {
        const GuitarGesture& gesture = source.gestures[g];
        // Stricter than the rule for notes: two gestures may not begin on the same tick.
        if (g > 0 && gesture.first_onset_tick <= source.gestures[g - 1].first_onset_tick) {
            return refuse("gestures must be in strict performed onset order");
        }
        // Six is one note per string. The empty test also protects the front() call in
        // admit_gesture_notes.
        if (gesture.note_ids.empty() || gesture.note_ids.size() > 6 ||
            !ids.insert(gesture.gesture_id).second) {
            return refuse("gesture identity/membership");
        }
        if (auto notes = admit_gesture_notes(gesture, state); !notes) return notes;
        if (gesture.voicing >= source.voicings.size()) return refuse("gesture voicing index");
        // The at() call throws on a setup index past the list, where admit_voicing refuses one.
        const GuitarSetup& setup = source.setups.at(source.voicings[gesture.voicing].setup);
        if (auto pulse = admit_chart_pulse(source, setup, gesture, clock); !pulse) return pulse;
        // Gestures arrive in onset order, so the one that fills the slot is the earliest.
        if (!state.first_gesture[gesture.voicing]) state.first_gesture[gesture.voicing] = &gesture;
    }
    return {};
}

// One silence range must cover the voicing on its own. For a voicing from 0 to 1920, ranges 0 to
// 960 and 960 to 1920 do not count together.
bool covered_by_silence(const CapturedGuitarSource& source, const GuitarVoicing& voicing) {
    return std::any_of(source.rest_ranges.begin(), source.rest_ranges.end(), [&](const auto& r) {
        return r.kind == kRestSilence && r.start_tick <= voicing.start_tick &&
               r.end_tick >= voicing.end_tick;
    });
}

// Under catalog planning every voicing not silenced by a comping Silence is struck as a
// complete chord, an admitted figure or (bass-note modes) its lowest string at least once.
std::expected<void, GuitarPlanError> admit_complete_entries(const CapturedGuitarSource& source,
                                                            const NoteAdmission& state) {
    for (std::size_t v = 0; v < source.voicings.size(); ++v) {
        const GuitarVoicing& voicing = source.voicings[v];
        if (covered_by_silence(source, voicing)) continue;
        // Only the earliest gesture is judged, so a complete chord struck later does not make up
        // for a partial first entry.
        const GuitarGesture* gesture = state.first_gesture[v];
        if (!gesture) return refuse("catalog harmony has no actual complete guitar entry");
        std::vector<std::uint8_t> struck;
        for (const std::uint64_t id : gesture->note_ids) {
            const GuitarNote* note = state.notes.find(id);
            // admit_gesture_notes has already found this id, so a miss means a broken internal
            // rule and not bad input; hence a throw in place of a refusal.
            if (!note) throw support::InternalError("admitted guitar gesture names an absent note");
            struck.push_back(note->string);
        }
        // A sweep with nonzero direction lists its strings downwards, such as 5, 4, 3. Sorting
        // gives 3, 4, 5, so the comparisons below do not depend on direction.
        std::sort(struck.begin(), struck.end());
        // A plain subscript is enough, because a voicing with a first gesture has already passed
        // through at() in admit_gestures.
        const GuitarSetup& setup = source.setups[voicing.setup];
        const auto sounding = sounding_string_indexes(voicing.frets);
        // Bit 0 of the playing mode permits a single-string entry. With sounding strings 1, 2, 3,
        // 4, striking only 1 qualifies and striking only 2 does not. The empty test guards
        // front().
        const bool lowest_only = (setup.input.playing_mode & 1) != 0 && struck.size() == 1 &&
                                 !sounding.empty() && struck[0] == sounding.front();
        // Any one of the three forms is enough; the last requires exactly the sounding strings, no
        // more and no fewer.
        if (!gesture_matches_figure(setup, voicing, struck) && !lowest_only && struck != sounding) {
            return refuse("catalog harmonic entry omits an authorized physical chord string");
        }
    }
    return {};
}

std::expected<void, GuitarPlanError> admit_rest_ranges(const CapturedGuitarSource& source,
                                                       const NoteAdmission& state) {
    for (const auto& range : source.rest_ranges) {
        // Bounds apply to every range, including the preparation ranges that the next step skips.
        if (range.start_tick >= range.end_tick || range.end_tick > source.length_ticks) {
            return refuse("rest/control range");
        }
        // Notes may ring through a preparation range, so only the other kinds are tested against
        // the gates.
        if (range.kind == kRestPreparation) continue;
        if (note_crosses_rest(state.strings, range)) {
            return refuse("sounding note gate crosses explicit silence");
        }
    }
    return {};
}

}  // namespace

// Builds a list sorted by id that holds pointers into the given span, so the notes must stay in
// place while the index is in use. For a repeated id the first note in input order is kept: ids 7,
// 3, 7 give 3 and then the first 7.
NoteIndex index_notes_by_id(std::span<const GuitarNote> notes) {
    NoteIndex index;
    index.entries.reserve(notes.size());
    for (const auto& note : notes) index.entries.emplace_back(note.note_id, &note);
    const auto by_id = [](const auto& a, const auto& b) { return a.first < b.first; };
    // The sort must be stable, because unique keeps the first of each run of equal ids.
    std::stable_sort(index.entries.begin(), index.entries.end(), by_id);
    const auto equal_id = [](const auto& a, const auto& b) { return a.first == b.first; };
    index.entries.erase(std::unique(index.entries.begin(), index.entries.end(), equal_id),
                        index.entries.end());
    return index;
}

// Binary search over the sorted entries. The result is a place in the index, not in the original
// note list.
std::optional<std::size_t> NoteIndex::position(std::uint64_t id) const {
    const auto found = std::lower_bound(entries.begin(), entries.end(), id,
                                        [](const auto& entry, std::uint64_t key) { return entry.first < key; });
    // The search stops at the first id that is not smaller, so equality still has to be tested:
    // with ids 3 and 7, looking for 5 lands on 7 and gives nothing.
    if (found == entries.end() || found->first != id) return std::nullopt;
    return static_cast<std::size_t>(found - entries.begin());
}

const GuitarNote* NoteIndex::find(std::uint64_t id) const {
    const auto at = position(id);
    return at ? entries[*at].second : nullptr;
}

// Looks on each string at the last note starting before the range ends. Gates on a string do not
// overlap, so no earlier note can end later than that one.
bool note_crosses_rest(const StringNoteLists& strings, const RestControlRange& range) {
    for (const auto& list : strings) {
        GuitarNote key;
        key.onset_tick = range.end_tick;
        const std::size_t before = first_note_at_or_after(list, key);
        // For a rest from 960 to 1440, a note from 480 to 960 only touches it, while one from 480
        // to 961 crosses it.
        if (before > 0 && list[before - 1]->end_tick > range.start_tick) return true;
    }
    return false;
}

// Runs the passes in a fixed order: the notes fill the index and string lists, the gestures fill
// ownership and first entries, and the later checks read all of these.
std::expected<void, GuitarPlanError> admit_notes_and_gestures(const CapturedGuitarSource& source,
                                                              const sequencer::MeterClock& clock) {
    NoteAdmission state;
    if (auto notes = admit_notes(source, state); !notes) return notes;
    if (auto gestures = admit_gestures(source, clock, state); !gestures) return gestures;
    // Complete entries are required only under policy revision 2.
    if (source.policy_revision == 2) {
        if (auto entries = admit_complete_entries(source, state); !entries) return entries;
    }
    // Each note can be claimed once, so equal counts mean that every note has an owner.
    if (state.owned_count != source.notes.size()) return refuse("unowned guitar note");
    return admit_rest_ranges(source, state);
}

}  // namespace arranger
