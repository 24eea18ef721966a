/*
 * Replaces a range of beats in one score with the same range of another, and tells whether two
 * scores differ in the notes of a range. splice_region works on a copy of the current take: it
 * removes the region's notes, joins the grips, adds the other take's notes and lets finalize_score
 * rebuild order and events. Ranges are half-open, in ticks, and a note belongs to the range that
 * holds its start. The comparison reduces notes to sorted keys on a coarse time grid, so small
 * shifts in timing need not count.
 */
#include "player/parts/region/region.hpp"

#include <algorithm>
#include <array>

namespace player::parts {
namespace {

using session::PartRole;

// Lanes and keys are bytes; a table over every byte value keeps an unvalidated lane or key of
// the current take inside the table (finalisation refuses such notes afterwards).
constexpr std::size_t kSoundingSlots = 256;

// Ticks of one score mean the same in the other only when all of these agree, tempo included and
// compared exactly.
bool same_clock_and_chart(const PreparedScore& a, const PreparedScore& b) {
    return a.length_ticks == b.length_ticks && a.ticks_per_quarter == b.ticks_per_quarter && a.role == b.role &&
           a.tempo_bpm == b.tempo_bpm && a.chords == b.chords;
}

RegionError mismatched() { return {RegionErrorKind::Mismatched, "Mismatched performance region"}; }

void append_clipped(std::vector<GripSpan>& out, const std::vector<GripSpan>& grips, std::uint64_t lo,
                    std::uint64_t hi) {
    for (const GripSpan& grip : grips) {
        GripSpan clipped = grip;
        clipped.start = std::max(grip.start, lo);
        clipped.end = std::min(grip.end, hi);
        // A grip that lies outside the window ends up with start >= end and is dropped here.
        if (clipped.start < clipped.end) out.push_back(clipped);
    }
}

// Names the thing that can hold only one note at a time, as an index into the sounding table.
std::size_t sounding_slot(const ScoreNote& note, PartRole role) {
    switch (role) {
        case PartRole::Guitar: return note.lane;
        case PartRole::Bass: return 0;  // one fretting hand: any sounding note blocks the next
        default: return note.key;
    }
}

}  // namespace

std::expected<PreparedScore, RegionError> splice_region(const PreparedScore& current, std::uint16_t first_beat,
                                                        std::uint16_t end_beat, const PreparedScore& other) {
    const std::uint64_t tpq = current.ticks_per_quarter;
    const std::uint64_t lo = first_beat * tpq;
    const std::uint64_t hi = end_beat * tpq;
    // A clock of 0 ticks per quarter makes lo equal hi and is refused here too.
    if (lo >= hi || hi > current.length_ticks || !same_clock_and_chart(current, other))
        return std::unexpected(mismatched());

    PreparedScore copy = current;
    // Notes that began before the region stay, even when they ring into it.
    std::erase_if(copy.notes, [&](const ScoreNote& note) { return note.start >= lo && note.start < hi; });

    if (copy.role == PartRole::Guitar) {
        std::vector<GripSpan> grips;
        // The three windows are joined in time order, so the grips stay sorted if both inputs
        // were. A current grip from 0 to 960 around a region from 480 to 720 leaves 0 to 480 and
        // 720 to 960.
        append_clipped(grips, current.grips, 0, lo);
        append_clipped(grips, other.grips, lo, hi);
        append_clipped(grips, current.grips, hi, current.length_ticks);
        copy.grips = std::move(grips);
    }

    // A note of the other take must not restart a string, key or bass line the current take
    // still holds across the region's start.
    std::array<std::uint64_t, kSoundingSlots> sounding_until{};
    for (const ScoreNote& note : copy.notes) {
        // Stopping here relies on notes sorted by start, as finalize_score leaves them.
        if (note.start >= lo) break;
        std::uint64_t& until = sounding_until[sounding_slot(note, copy.role)];
        until = std::max(until, note.end);
    }
    for (const ScoreNote& note : other.notes) {
        if (note.start < lo || note.start >= hi) continue;
        // With the region at 1920 and a held bass note ending at 2000, a note at 1950 is skipped
        // and one at 2000 is taken.
        if (sounding_until[sounding_slot(note, copy.role)] > note.start) continue;
        ScoreNote taken = note;
        // Cut at the region's end so the other take does not ring on into the current one.
        taken.end = std::min(note.end, hi);
        if (taken.end <= taken.start) continue;
        copy.notes.push_back(taken);
    }

    // Note events refer to notes by index, and those indices are now stale. finalize_score appends
    // a new pair for each note, so old ones would also be doubled. Pedal and other events stay
    // those of the current take.
    std::erase_if(copy.events, [](const ScoreEvent& event) {
        return event.kind == ScoreEventKind::NoteOn || event.kind == ScoreEventKind::NoteOff;
    });
    if (auto finalized = finalize_score(copy); !finalized)
        return std::unexpected(RegionError{RegionErrorKind::InvalidScore, finalized.error().message});
    return copy;
}

std::vector<RegionKey> collect_region_keys(const PreparedScore& score, TickRange range) {
    const std::uint64_t tpq = score.ticks_per_quarter;
    std::vector<RegionKey> keys;
    if (tpq == 0) return keys;  // a score's clock is never 0; nothing sensible to compare
    for (const ScoreNote& note : score.notes) {
        if (note.start < range.start || note.start >= range.end) continue;
        // (tpq / 2 + 8 start) / tpq, split over whole quarters so 8 × start cannot wrap.
        const std::uint64_t quarters = note.start / tpq;
        // Rounds to the nearest eighth of a quarter. At 480 ticks per quarter a step is 60 ticks:
        // start 250 gives (240 + 2000) / 480 = 4, start 270 gives 5.
        const std::uint64_t position = 8 * quarters + (tpq / 2 + 8 * (note.start % tpq)) / tpq;
        keys.push_back({position, note.key, note.lane});
    }
    // Sorted so that two lists compare equal whatever order the notes were stored in.
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Position, key and lane decide; a change in velocity, length or variant alone is not a
// difference.
bool region_differs(const PreparedScore& candidate, const PreparedScore& previous, std::optional<BeatRange> beats) {
    if (candidate.role != previous.role || candidate.ticks_per_quarter != previous.ticks_per_quarter ||
        candidate.chords != previous.chords)
        return true;
    const std::uint64_t tpq = candidate.ticks_per_quarter;
    // Without beats, the candidate's full length is the range for both scores.
    const TickRange range = beats ? TickRange{beats->first * tpq, beats->end * tpq}
                                  : TickRange{0, candidate.length_ticks};
    const auto mine = collect_region_keys(candidate, range);
    // A candidate with no notes in the range counts as not different, even when the previous score
    // has some there.
    if (mine.empty()) return false;
    return mine != collect_region_keys(previous, range);
}

}  // namespace player::parts
