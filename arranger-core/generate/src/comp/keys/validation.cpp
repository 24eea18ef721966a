// The playability and written-harmony checks of keyboard parts.
#include "arranger/comp/keys/validation.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <span>
#include <tuple>
#include <vector>

#include "arranger/comp/keys/harmony.hpp"
#include "arranger/style/no_chord.hpp"
#include "sequencer/time_signature.hpp"

namespace arranger {
namespace {

using Result = std::expected<void, std::string>;

std::unexpected<std::string> refuse(const char* text) { return std::unexpected(std::string(text)); }

// Spans are half-open and must rise without overlap, though they may touch. After [0, 480) a span
// [480, 960) passes and [479, 960) is refused. An empty list passes.
Result check_span_list(std::span<const KeyboardSpan> spans, std::uint64_t length) {
    if (spans.size() > kMaxKeyboardControls) return refuse("Too many keyboard controls.");
    std::uint64_t running_end = 0;
    for (const KeyboardSpan& span : spans) {
        if (span.start_tick < running_end || span.start_tick >= span.end_tick ||
            span.end_tick > length) {
            return refuse("Overlapping or invalid keyboard controls.");
        }
        running_end = span.end_tick;
    }
    return {};
}

// The first silence ending after `tick`; the list is sorted and non-overlapping, so its ends rise.
const KeyboardSpan* first_silence_after(std::span<const KeyboardSpan> silences, std::uint64_t tick) {
    // Strictly greater ends are wanted, so a silence [0, 480) is skipped for tick 480 and the next
    // one is returned. The pointer refers into the caller's list.
    const auto it = std::ranges::upper_bound(silences, tick, {}, &KeyboardSpan::end_tick);
    return it == silences.end() ? nullptr : &*it;
}

// One silence is enough to test, since later ones start later still. With a silence [480, 960), a
// note [0, 480) is clear because 480 is not below 480, while [0, 481) is silenced.
bool silenced(std::span<const KeyboardSpan> silences, std::uint64_t start, std::uint64_t end) {
    const KeyboardSpan* silence = first_silence_after(silences, start);
    return silence != nullptr && silence->start_tick < end;
}

// Order is strict on start and then key, so the notes of one chord must rise in key, and two notes
// with the same start and key are refused even when their hands differ. The first note has no
// predecessor and skips that test.
bool note_well_formed(const KeyboardNote& note, const KeyboardNote* previous, std::uint64_t length) {
    const auto order = [](const KeyboardNote& n) { return std::tuple(n.start_tick, n.key); };
    // Only two hands exist: any other hand byte is as invalid as 2.
    return note.key >= kLowestKeyboardKey && note.key <= kHighestKeyboardKey &&
           note.velocity >= 1 && note.velocity <= 127 && note.start_tick < note.end_tick &&
           note.end_tick <= length && (previous == nullptr || order(*previous) < order(note)) &&
           note.hand <= 1;
}

// Active notes of the walk: few at a time (at most five per hand survive), so a flat list.
bool hand_can_add(std::vector<KeyboardNote>& active, const KeyboardNote& note) {
    // Forgetting ended notes for good is right only because the notes arrive in order of start. A
    // note ending at 480 is gone before one starting at 480 is judged, so a key can be struck
    // again at once.
    std::erase_if(active, [&](const KeyboardNote& held) { return held.end_tick <= note.start_tick; });
    std::size_t same_hand = 0;
    for (const KeyboardNote& held : active) {
        // Tested before the hands are compared, so one hand cannot strike a key the other still
        // holds.
        if (held.key == note.key) return false;
        if (held.hand != note.hand) continue;
        // The new key is measured against every key its hand holds. As each earlier note passed
        // the same test, the lowest and highest held keys also stay within the span.
        if (std::abs(int{held.key} - int{note.key}) > kMaxHandSpan) return false;
        ++same_hand;
    }
    // Strictly below the limit, because the new note is not in the list yet and needs a place of
    // its own.
    return same_hand < kMaxNotesPerHand;
}

// Walks the chords once with two cursors, one into the notes and one into the silences, which only
// move forward. It relies on both lists being sorted, so validate_keyboard_performance has to pass
// first. The cursors are not reset, so an object is good for one run.
class SectionWalk {
public:
    explicit SectionWalk(const KeyboardSectionPart& part) : part_(part) {}

    Result run() {
        // Chords may leave gaps between them but may not overlap. A note inside a gap is not
        // accepted by this: either the next sounding chord refuses it for starting too early, or
        // it is left over at the end.
        std::uint64_t running_end = 0;
        for (const KeyboardChordEntry& entry : part_.chords) {
            if (entry.start_tick < running_end || entry.start_tick >= entry.end_tick ||
                entry.end_tick > part_.length_ticks || entry.symbol.size() > kMaxKeyboardSymbolBytes) {
                return refuse("Invalid keyboard chord interval.");
            }
            running_end = entry.end_tick;
            const Result ok = entry.keys.empty() ? take_rest(entry) : take_chord(entry);
            if (!ok) return ok;
        }
        // Whatever the cursors have not passed belongs to no chord, such as a note starting after
        // the last chord or a silence that no rest claimed.
        if (note_ != notes().size() || silence_ != silences().size()) {
            return refuse("Unbound keyboard note or rest.");
        }
        return {};
    }

private:
    const std::vector<KeyboardNote>& notes() const { return part_.performance.notes; }
    const std::vector<KeyboardSpan>& silences() const { return part_.performance.silences; }

    // The next silence must equal the rest at both ends. Two neighbouring rests [0, 480) and [480,
    // 960) therefore need two silences; a single [0, 960) matches neither. Notes need no test
    // here, because the performance check has already refused those that overlap a silence.
    Result take_rest(const KeyboardChordEntry& entry) {
        const bool bound = style::is_no_chord_symbol(entry.symbol) && silence_ < silences().size() &&
                           silences()[silence_] == KeyboardSpan{entry.start_tick, entry.end_tick};
        if (!bound) return refuse("Keyboard rest does not match written harmony.");
        ++silence_;
        return {};
    }

    Result take_chord(const KeyboardChordEntry& entry) {
        // The candidates depend only on the symbol, so they are kept and a chord that returns
        // later in the section is looked up instead of worked out again.
        auto known = grips_.find(entry.symbol);
        if (known == grips_.end()) {
            auto found = keyboard_grip_candidates(entry.symbol);
            if (!found) return std::unexpected(std::move(found.error()));
            known = grips_.emplace(entry.symbol, std::move(*found)).first;
        }
        if (std::ranges::find(known->second, entry.keys) == known->second.end()) {
            return refuse("Keyboard fingering does not fit its harmony.");
        }
        const std::size_t first = note_;
        // Takes the notes that start before the chord ends. For a chord [0, 480), a note [240,
        // 500) is refused for ringing into the next harmony, while one starting at 480 is left for
        // the next entry.
        for (; note_ < notes().size() && notes()[note_].start_tick < entry.end_tick; ++note_) {
            const KeyboardNote& note = notes()[note_];
            if (note.start_tick < entry.start_tick || note.end_tick > entry.end_tick ||
                std::ranges::find(entry.keys, note.key) == entry.keys.end()) {
                return refuse("Keyboard note outside its written grip.");
            }
        }
        // A cursor that has not moved means the chord got no note. Its keys are not empty, so it
        // would be a written chord that is never heard.
        if (note_ == first) return refuse("A keyboard chord has no sounding notes.");
        return {};
    }

    // Held by reference, so the part must outlive the walk.
    const KeyboardSectionPart& part_;
    std::map<std::string, std::vector<KeyboardGrip>, std::less<>> grips_;
    // Index of the first note that no chord has claimed yet.
    std::size_t note_ = 0;
    // Index of the first silence that no rest has claimed yet.
    std::size_t silence_ = 0;
};

}  // namespace

// Checks the performance without its harmony. Both span lists come first, because the damper and
// note tests search the silences by bisection and would give wrong answers on an unsorted list.
Result validate_keyboard_performance(const KeyboardPerformance& performance, std::uint64_t length) {
    if (performance.notes.size() > kMaxKeyboardNotes || length == 0) {
        return refuse("Invalid keyboard performance length.");
    }
    if (auto ok = check_span_list(performance.dampers, length); !ok) return ok;
    if (auto ok = check_span_list(performance.silences, length); !ok) return ok;
    const std::span<const KeyboardSpan> silences = performance.silences;
    for (const KeyboardSpan& damper : performance.dampers) {
        // A damper may end exactly where a silence starts, or start where one ends; only a shared
        // tick is refused.
        if (silenced(silences, damper.start_tick, damper.end_tick)) {
            return refuse("Keyboard damper crosses a hard silence.");
        }
    }
    std::vector<KeyboardNote> active;
    const KeyboardNote* previous = nullptr;
    for (const KeyboardNote& note : performance.notes) {
        if (!note_well_formed(note, previous, length) ||
            silenced(silences, note.start_tick, note.end_tick)) {
            return refuse("Invalid, unsorted or silenced keyboard note.");
        }
        // The test drops ended notes but does not add the new one, so the note is appended only
        // after it has passed.
        if (!hand_can_add(active, note)) return refuse("Repeated active key or unplayable hand span.");
        active.push_back(note);
        previous = &note;
    }
    return {};
}

// Cheap limits come first, then the performance by itself, then the walk that ties it to the
// chords. The walk must stay last, since it counts on sorted notes and silences.
Result validate_keyboard_section_part(const KeyboardSectionPart& part) {
    if (part.ticks_per_quarter < 24 || part.ticks_per_quarter > 9600 ||
        part.chords.size() > kMaxKeyboardHarmonies || part.length_ticks == 0) {
        return refuse("Invalid keyboard source length or resolution.");
    }
    if (auto ok = sequencer::validate_time_signature(part.numerator, part.denominator); !ok) {
        return std::unexpected(std::move(ok.error().message));
    }
    if (auto ok = validate_keyboard_performance(part.performance, part.length_ticks); !ok) return ok;
    return SectionWalk(part).run();
}

}  // namespace arranger
