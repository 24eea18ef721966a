/*
 * Brings a score into the form playback lookups rely on, and answers what grip or pedal state
 * holds at a time. finalize_score sorts the notes, trims overlaps, derives note events and
 * rebuilds the pedal list. pedal_down_at searches that list, so it needs a finalised score.
 * grip_at_position needs grips sorted by start, which finalize_score neither does nor checks.
 */
#include "player/parts/score/prepared_score.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace player::parts {
namespace {

// One "next start" slot per key, and per string and key for the guitar: (lane + 1) * 128 + key.
constexpr std::size_t kNextStartSlots = (kGuitarStrings + 1) * 128;

bool is_note_event(ScoreEventKind kind) { return kind == ScoreEventKind::NoteOn || kind == ScoreEventKind::NoteOff; }

// At one tick the enumerator order of the kinds decides, then the note index. Other events of one
// kind compare equal, and the stable sort keeps them in insertion order.
bool event_before(const ScoreEvent& a, const ScoreEvent& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.kind != b.kind) return a.kind < b.kind;
    return is_note_event(a.kind) && a.note < b.note;
}

std::uint64_t tick_from_double(double tick) {
    if (!(tick > 0)) return 0;  // negative and NaN
    // Converting a double of 2^64 or more to a 64-bit integer is undefined, so it is capped first.
    if (tick >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(tick);
}

}  // namespace

std::expected<void, ScoreError> finalize_score(PreparedScore& score) {
    std::stable_sort(score.notes.begin(), score.notes.end(), [](const ScoreNote& a, const ScoreNote& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.lane != b.lane) return a.lane < b.lane;
        return a.key < b.key;
    });
    const bool guitar = score.role == session::PartRole::Guitar;
    // Slots start at the score's length, which also trims the last note on each key to the end of
    // the score.
    std::vector<std::uint64_t> next_start(kNextStartSlots, score.length_ticks);
    // Going backwards, a slot holds the start of the next note on the same key or string and key.
    // Notes of key 60 at 0 to 500 and 480 to 900 leave the first ending at 480.
    for (auto note = score.notes.rbegin(); note != score.notes.rend(); ++note) {
        // The key and string checks must precede the slot lookup, as they keep its index inside
        // the table. A failure may leave later notes already trimmed.
        if (note->key > 127 || note->velocity == 0 || note->velocity > 127 || note->start >= score.length_ticks)
            return std::unexpected(ScoreError{ScoreErrorKind::InvalidNote, "Invalid note on the performance clock"});
        if (guitar && note->lane >= kGuitarStrings)
            return std::unexpected(ScoreError{ScoreErrorKind::InvalidString, "Invalid string"});
        std::uint64_t& slot = next_start[guitar ? (note->lane + 1u) * 128u + note->key : note->key];
        note->end = std::min(note->end, slot);
        slot = note->start;
    }
    // Of two notes with the same slot and start, the earlier in sort order was trimmed to nothing
    // and goes here.
    std::erase_if(score.notes, [](const ScoreNote& note) { return note.start >= note.end; });

    score.events.reserve(score.events.size() + 2 * score.notes.size());
    // Indices are taken after the erase, so they match final positions. Events are appended to
    // those present, so a caller finalising a score again must first remove its old note events,
    // as splice_region does.
    for (std::size_t i = 0; i < score.notes.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        score.events.push_back({ScoreEventKind::NoteOn, index, score.notes[i].start});
        score.events.push_back({ScoreEventKind::NoteOff, index, score.notes[i].end});
    }
    std::stable_sort(score.events.begin(), score.events.end(), event_before);

    score.longest_note_ticks = 0;
    for (const ScoreNote& note : score.notes)
        score.longest_note_ticks = std::max(score.longest_note_ticks, note.end - note.start);

    score.pedal.clear();
    // The events are sorted by now, so the pedal list comes out in tick order. Silence also counts
    // as a release.
    for (const ScoreEvent& event : score.events) {
        if (event.kind == ScoreEventKind::PedalDown) score.pedal.push_back({event.tick, 1});
        else if (event.kind == ScoreEventKind::PedalUp || event.kind == ScoreEventKind::Silence)
            score.pedal.push_back({event.tick, 0});
    }
    return {};
}

std::optional<GripSpan> grip_at_position(const PreparedScore& score, double quarters) {
    if (score.grips.empty()) return std::nullopt;
    const double tpq = score.ticks_per_quarter;
    const double loop = static_cast<double>(score.length_ticks) / tpq;
    double position = std::fmod(quarters, loop);
    // fmod keeps the sign of its input. In a loop of 16 quarters, -1 stays -1 and becomes 15 here,
    // while 17.5 is already 1.5.
    if (position < 0) position += std::fabs(loop);
    const std::uint64_t tick = tick_from_double(position * tpq);
    // The last grip starting at or before the tick.
    auto after = std::upper_bound(score.grips.begin(), score.grips.end(), tick,
                                  [](std::uint64_t t, const GripSpan& grip) { return t < grip.start; });
    if (after == score.grips.begin()) return std::nullopt;
    const GripSpan& grip = *std::prev(after);
    // The end is exclusive. Only the last grip to start is considered; an earlier one that lasts
    // longer is not looked for.
    if (grip.end > tick) return grip;
    return std::nullopt;
}

bool pedal_down_at(const PreparedScore& score, double tick) {
    // A change takes effect only after its own tick: with the pedal pressed at 960, the answer is
    // false at 960 and true at 960.5. Before the first change the pedal is up.
    auto after = std::lower_bound(score.pedal.begin(), score.pedal.end(), tick,
                                  [](const PedalChange& change, double x) { return static_cast<double>(change.tick) < x; });
    if (after == score.pedal.begin()) return false;
    return std::prev(after)->down != 0;
}

}  // namespace player::parts
