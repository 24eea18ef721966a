/*
 * Adds short pickup notes to a bass line and, depending on the seed, changes or adds at most one
 * note per bar. Both passes go through the song bar by bar, turn a fixed offset into a swung tick,
 * look up the chord there and copy an earlier pitched note of that chord as a template. The pickup
 * pass takes templates from the line as it came in, the variation pass from the line it is
 * changing. Both need events ordered by start, because they use binary searches and a walk that
 * only moves forward.
 */
#include "arranger/accompaniment/generate/bass_embellish.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "arranger/accompaniment/generate/bass_score.hpp"
#include "arranger/accompaniment/generate/catalog_composition/bass.hpp"
#include "bass_score/forward_events.hpp"
#include "catalog_composition/song_spans.hpp"
#include "harmony/chord.hpp"
#include "rhythm/feel.hpp"
#include "support/internal_error.hpp"
#include "tick_math.hpp"

namespace arranger {
namespace {

constexpr std::uint8_t kFunkFeel = 2;
constexpr std::uint8_t kWalkingJazzFeel = 3;
constexpr std::uint8_t kMetalFeel = 4;
constexpr std::uint8_t kCountryFeel = 6;
constexpr std::uint8_t kJazzWalkingFeel = 7;

// The song's bar grid; a zero bar is a broken invariant the song validator rules out.
struct BarGrid {
    std::uint64_t length = 0;
    std::uint64_t count = 0;
};

// Lengths are in ticks: at 480 ticks per quarter a 4/4 bar is 4 * 480 * 4 / 4 = 1920 and a 6/8 bar
// is 1440. The count rounds up, so 4000 ticks of 4/4 give 3 bars, the last one partial, and an
// empty song gives none.
BarGrid bar_grid(const sequencer::Song& song) {
    const auto ts = song.time_signature;
    support::require_invariant(ts.denominator != 0, "a bar has a nonzero denominator");
    const std::uint64_t bar = std::uint64_t{ts.numerator} * song.ticks_per_quarter * 4 /
                              ts.denominator;
    support::require_invariant(bar != 0, "a bar has a nonzero length");
    return {bar, (song.length_ticks + bar - 1) / bar};
}

// Falls back to the straight tick when there is no groove feel or the swing yields nothing.
// Callers must still compare the result with the bar end, since an offset can exceed a short bar.
std::uint64_t slot_tick(const sequencer::Song& song, const style::StyleEngine& engine,
                        std::uint64_t bar_start, std::uint64_t offset) {
    const std::uint64_t tick = detail::saturating_end(bar_start, offset);
    if (!engine.groove_feel) return tick;
    const auto swung = rhythm::apply_swing_to_tick(*engine.groove_feel, tick, song.ticks_per_quarter,
                                                   song.time_signature);
    return swung ? *swung : tick;
}

// The last pitched, non-ghost event of the chord starting at or before the tick.
std::optional<std::size_t> source_note(const std::vector<BassEvent>& events,
                                       const sequencer::Chord& chord, std::uint64_t tick) {
    // Starts at the last event not later than the tick and goes backwards. Testing `i-- > 0`
    // reaches index 0 without wrapping the unsigned counter.
    for (std::size_t i = first_bass_event_from(events, detail::saturating_end(tick, 1)); i-- > 0;) {
        const BassEvent& e = events[i];
        if (e.pitch && e.role != NoteRole::GhostNote && e.chord_label && *e.chord_label == chord.id)
            return i;
    }
    return std::nullopt;
}

// The event before the slot starts strictly earlier, so the subtraction cannot wrap: an event at 0
// with length 480 is cut to 420 by a note at 420. Events on the same tick as the note keep their
// length.
void trim_and_insert(std::vector<BassEvent>& events, BassEvent note) {
    const std::size_t after = first_bass_event_from(events, note.start_tick);
    if (after > 0) {
        BassEvent& e = events[after - 1];
        e.length = std::min(e.length, note.start_tick - e.start_tick);
    }
    insert_bass_event(events, std::move(note));
}

// The start of the first event after the tick, or `limit`.
std::uint64_t next_onset_after(const std::vector<BassEvent>& events, std::uint64_t tick,
                               std::uint64_t limit) {
    const std::size_t i = first_bass_event_from(events, detail::saturating_end(tick, 1));
    return i < events.size() ? std::min(limit, events[i].start_tick) : limit;
}

// Clamping comes before the narrowing cast, so a large product cannot wrap. A velocity of 100 at
// 0.84 becomes 84, and the result is at least 1.
std::uint8_t scaled_velocity(std::uint8_t velocity, double factor) {
    return static_cast<std::uint8_t>(
        std::clamp<long long>(detail::round_half_away(velocity * factor), 1, 127));
}

// The chromatic neighbour of p nearest the current pitch, the lower one on a tie.
std::optional<std::uint8_t> chromatic_neighbour(int p, std::optional<std::uint8_t> current) {
    // The lower neighbour has to stay first in the list, because nearest_pitch_candidate keeps the
    // first of two equally near ones. At pitch 0 or 127 only one neighbour exists.
    const std::optional<std::uint8_t> below =
        p > 0 ? std::optional<std::uint8_t>(p - 1) : std::nullopt;
    const std::optional<std::uint8_t> above =
        p < 127 ? std::optional<std::uint8_t>(p + 1) : std::nullopt;
    const std::optional<std::uint8_t> candidates[] = {below, above};
    return nearest_pitch_candidate(current.value_or(0), candidates);
}

// Offsets from the bar start for the two pickups. At 480 ticks per quarter they are 900 and 1860
// for funk, 240 and 1200 for the two walking feels, 720 and 1680 for country, and 840 and 1800
// otherwise. In a 3/4 bar of 1440 ticks most second slots fall outside and the caller drops them.
std::pair<std::uint64_t, std::uint64_t> embellish_slots(std::uint8_t feel, std::uint64_t tpq) {
    switch (feel) {
        case kFunkFeel: return {15 * tpq / 8, 31 * tpq / 8};
        case kWalkingJazzFeel:
        case kJazzWalkingFeel: return {tpq / 2, 5 * tpq / 2};
        case kCountryFeel: return {tpq / 2 + tpq, 7 * tpq / 2};
        default: return {7 * tpq / 4, 15 * tpq / 4};
    }
}

std::vector<std::uint8_t> chord_classes(const std::string& symbol) {
    const auto parsed = harmony::parse_chord_symbol(symbol);
    if (!parsed) return {};
    return harmony::chord_pitch_classes(*parsed);
}

}  // namespace

// Scans upwards through seven semitones on either side and replaces the best only when strictly
// nearer, so the lower pitch wins a tie: from 40, class 10 is six away at both 34 and 46 and gives
// 34. Near the ends of 0..127 the window is cut, so the result can be empty, as for class 11 from
// pitch 0.
std::optional<std::uint8_t> nearest_pitch_of_class(int pitch, int pitch_class) {
    std::optional<std::uint8_t> best;
    for (int p = std::max(0, pitch - 7); p <= std::min(127, pitch + 7); ++p) {
        if (((p % 12) + 12) % 12 != pitch_class) continue;
        if (!best || std::abs(p - pitch) < std::abs(*best - pitch))
            best = static_cast<std::uint8_t>(p);
    }
    return best;
}

void bass_embellish(const sequencer::Song& song, const style::StyleEngine& engine,
                    const GenerationOptions& options, std::vector<BassEvent>& events) {
    const std::uint64_t tpq = song.ticks_per_quarter;
    const BarGrid grid = bar_grid(song);
    // This return must stay ahead of the move below, so that a skipped song keeps its events.
    if (tpq < 8 || song.chords.empty()) return;
    // The pass reads the line as it was before any pickup; the walk copies it forward from there.
    const std::vector<BassEvent> snapshot = std::move(events);
    const detail::SongSpans spans(song);
    {
    // The enclosing block ends this walk before the final ordering: its destructor appends the
    // events not yet reached, and without that the tail of the line would be missing from
    // `events`.
    detail::ForwardEvents live(events, snapshot, 2 * grid.count);
    const std::uint8_t feel = engine.bass_feel;
    const double gate = bass_feel_factors(feel).gate;
    const auto [slot1, slot2] = embellish_slots(feel, tpq);
    for (std::uint64_t b = 0; b < grid.count; ++b) {
        const std::uint64_t bar_start = b * grid.length;
        const std::uint64_t bar_end = std::min(song.length_ticks, bar_start + grid.length);
        // Skips a last bar cut to less than a quarter note.
        if (bar_end - bar_start < tpq) continue;
        for (int slot = 1; slot <= 2; ++slot) {
            const std::uint64_t t =
                slot_tick(song, engine, bar_start, slot == 1 ? slot1 : slot2);
            if (t >= bar_end) continue;
            const sequencer::Chord* chord = spans.chords.holding(t);
            if (chord == nullptr) continue;
            // Reading the snapshot keeps the second pickup from using the first one as its
            // template.
            const auto source = source_note(snapshot, *chord, t);
            if (!source) continue;
            const BassEvent& from = snapshot[*source];
            // Going one tick past the slot brings in whatever the occupancy test below has to see,
            // which is an event from t - 1 to t + 1.
            std::vector<BassEvent>& front = live.through(detail::saturating_end(t, 1));
            const std::size_t near = first_bass_event_from(front, t > 0 ? t - 1 : 0);
            const bool occupied = near < front.size() && front[near].start_tick <= t + 1;
            // Only the metal feel overwrites a note already at the slot; the other feels leave it
            // alone.
            if (occupied && feel != kMetalFeel) continue;

            // The pickup must end before the next written note, the chord end and the section end,
            // whichever comes first. Fewer than two free ticks are not enough.
            std::uint64_t room = next_onset_after(snapshot, t, detail::span_end(*chord));
            const sequencer::Section* section = spans.sections.holding(t);
            room = std::min(room, section != nullptr ? section->end_tick : song.length_ticks);
            if (!(t + 1 < room)) continue;

            BassEvent note = from;
            note.start_tick = t;
            note.required = false;
            // Takes four fifths of the room, then shortens it by the feel's gate as intensity
            // falls. With 120 ticks of room, a gate of 0.25 and intensity 0.5, 96 * 0.875 gives 84
            // ticks; at intensity 1 it stays 96.
            const double written = static_cast<double>(4 * (room - t) / 5);
            note.length = static_cast<std::uint64_t>(std::max<long long>(
                1, detail::round_half_away((1 - gate * (1 - options.intensity)) * written)));
            note.velocity = scaled_velocity(from.velocity, 0.84);

            if (feel == kFunkFeel) {
                // Every event of a chord starts inside it, so its first root is found there.
                for (std::size_t i = first_bass_event_from(snapshot, chord->start_tick);
                     i < snapshot.size() && snapshot[i].start_tick < detail::span_end(*chord); ++i) {
                    const BassEvent& e = snapshot[i];
                    if (e.chord_label == from.chord_label && e.role == NoteRole::Root && e.pitch) {
                        note.pitch = e.pitch;
                        break;
                    }
                }
                note.role = NoteRole::Root;
                note.technique = BassTechnique::Finger;
            }
            // Leads into the first event from the bar end on, if that is a root, by a semitone.
            // With a next root of 36 and a current pitch of 40, 37 is nearer than 35 and is
            // chosen. For funk the current pitch is the root set just above, so this step must
            // come after it.
            if (slot == 2 && feel != kWalkingJazzFeel && feel != kJazzWalkingFeel) {
                const auto next = snapshot.begin() + static_cast<std::ptrdiff_t>(
                                                          first_bass_event_from(snapshot, bar_end));
                if (next != snapshot.end() && next->pitch && next->role == NoteRole::Root) {
                    note.pitch = chromatic_neighbour(*next->pitch, note.pitch);
                    note.role = NoteRole::Approach;
                }
            }
            // The third chord class serves as the fifth, so chords with fewer than three classes
            // keep the template's pitch.
            if (slot == 1 && feel == kMetalFeel) {
                const auto parsed = harmony::parse_chord_symbol(chord->symbol);
                if (parsed) {
                    const auto classes = harmony::chord_pitch_classes(*parsed);
                    if (classes.size() >= 3) {
                        note.pitch = nearest_pitch_of_class(from.pitch.value_or(0), classes[2]);
                        note.role = NoteRole::Fifth;
                    }
                }
            }
            // A replacement may differ in pitch and by a tick in start from the event it
            // overwrites, so it has to be put back in order.
            if (occupied) {
                front[near] = std::move(note);
                reorder_bass_event(front, near);
            } else {
                trim_and_insert(front, std::move(note));
            }
        }
    }
    }
    order_bass_events(events);
}

void bass_vary(const sequencer::Song& song, const style::StyleEngine& engine,
               const GenerationOptions& options, std::vector<BassEvent>& events) {
    // The default seed gives 0 and leaves the line unchanged, as does any seed a multiple of three
    // above it. Remainder 1 puts a fifth at one and a half quarters, and 2 a third at two and a
    // half: ticks 720 and 1200 at 480 per quarter.
    const std::uint64_t k = (options.seed - kDefaultGenerationSeed) % 3;
    if (k == 0 || options.bass_density == 0 || song.chords.empty()) return;
    const std::uint64_t tpq = song.ticks_per_quarter;
    const std::uint64_t offset = k == 1 ? 3 * tpq / 2 : 5 * tpq / 2;
    const std::size_t index = k == 1 ? 2 : 1;
    const NoteRole role = k == 1 ? NoteRole::Fifth : NoteRole::Third;
    const std::uint64_t tolerance = tpq / 16;
    const BarGrid grid = bar_grid(song);
    const detail::SongSpans spans(song);
    detail::ForwardEvents live(events, grid.count);
    for (std::uint64_t b = 0; b < grid.count; ++b) {
        const std::uint64_t bar_start = b * grid.length;
        const std::uint64_t bar_end = std::min(song.length_ticks, bar_start + grid.length);
        const std::uint64_t t = slot_tick(song, engine, bar_start, offset);
        if (t >= bar_end) continue;
        const sequencer::Chord* chord = spans.chords.holding(t);
        if (chord == nullptr) continue;
        std::vector<BassEvent>& front = live.through(detail::saturating_end(t, tolerance));
        const auto source = source_note(front, *chord, t);
        if (!source) continue;
        const std::vector<std::uint8_t> classes = chord_classes(chord->symbol);
        if (classes.size() <= index) continue;

        BassEvent note = front[*source];
        note.pitch = nearest_pitch_of_class(note.pitch.value_or(0), classes[index]);
        note.required = false;
        note.role = role;
        // Looks for an off-beat, non-ghost event to replace. The front was filled only through t +
        // tolerance, so an event found here lies within the tolerance of the slot, 30 ticks at 480
        // per quarter.
        std::size_t near = first_bass_event_from(front, t > tolerance ? t - tolerance : 0);
        while (near < front.size() &&
               (front[near].start_tick % tpq == 0 || front[near].role == NoteRole::GhostNote))
            ++near;
        if (near < front.size()) {
            // The replacement keeps the old event's start, length and velocity, so the rhythm
            // stays and the pitch changes.
            note.start_tick = front[near].start_tick;
            note.length = front[near].length;
            note.velocity = front[near].velocity;
            front[near] = std::move(note);
            reorder_bass_event(front, near);
            continue;
        }
        // Asks the walk rather than the front, as the next event may still be waiting in the
        // unread rest. At least two free ticks are required, so three quarters of the room is
        // never zero: 2 ticks give 1, 240 give 180.
        const std::uint64_t room = live.next_onset_after(t, detail::span_end(*chord));
        if (!(t + 1 < room)) continue;
        const std::uint8_t source_velocity = note.velocity;
        note.start_tick = t;
        note.length = 3 * (room - t) / 4;
        note.velocity = static_cast<std::uint8_t>(std::clamp<long long>(
            detail::round_half_away(source_velocity * 0.84), 1, 127));
        trim_and_insert(front, std::move(note));
    }
}

}  // namespace arranger
