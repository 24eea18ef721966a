// Chart measures: chords seen in seconds, grouped by the section they start in.
#include <cmath>
#include <vector>

#include "arranger/accompaniment/generate/practice_time.hpp"
#include "support/internal_error.hpp"
#include "tick_math.hpp"

namespace arranger {
namespace {

// Uses the song's single tempo throughout. At 480 ticks per quarter and 120 beats per minute, tick
// 960 is 2 quarters, or 1 second.
double ticks_to_seconds(const sequencer::Song& song, std::uint64_t tick) {
    return static_cast<double>(tick) / static_cast<double>(song.ticks_per_quarter) * 60.0 /
           static_cast<double>(song.tempo_bpm);
}

}  // namespace

TimedChord timed_chord(const sequencer::Song& song, std::size_t index) {
    support::require_invariant(index < song.chords.size(), "a timed chord is one of the song's");
    const sequencer::Chord& chord = song.chords[index];
    const std::uint64_t end = detail::saturating_end(chord.start_tick, chord.length_ticks);
    return TimedChord{chord.symbol, static_cast<float>(ticks_to_seconds(song, chord.start_tick)),
                      static_cast<float>(ticks_to_seconds(song, end))};
}

ChordMeasures measure_chords_by_section(const sequencer::Song& song,
                                        std::span<const std::size_t> indexes) {
    // Checks the whole list first, because taken[index] below does no bounds check of its own.
    for (std::size_t index : indexes) {
        support::require_invariant(index < song.chords.size(), "a measured chord is one of the song's");
    }
    ChordMeasures measures;
    std::vector<bool> taken(song.chords.size(), false);
    for (std::size_t s = 0; s < song.sections.size(); ++s) {
        const sequencer::Section& section = song.sections[s];
        std::vector<TimedChord> group;
        // A chord goes to the first section, in song order, that contains its start, even if it
        // rings on into the next. The taken flag keeps overlapping sections from counting it
        // twice, and the order of indexes is kept inside a group.
        for (std::size_t index : indexes) {
            const std::uint64_t start = song.chords[index].start_tick;
            if (taken[index] || start < section.start_tick || start >= section.end_tick) continue;
            taken[index] = true;
            group.push_back(timed_chord(song, index));
        }
        if (!group.empty()) measures.groups.emplace_back(s, std::move(group));
    }
    for (std::size_t index : indexes) {
        if (!taken[index]) measures.rest.push_back(timed_chord(song, index));
    }
    return measures;
}

// Inverse of ticks_to_seconds, rounded to the nearest tick and clamped to the song: 0.5 seconds at
// 120 and 480 ticks per quarter gives 480. Zero, negative and non-finite times give 0.
std::uint64_t seconds_to_tick(const sequencer::Song& song, float seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0.0f)) return 0;
    const double ticks = static_cast<double>(song.ticks_per_quarter) *
                         (static_cast<double>(song.tempo_bpm) * static_cast<double>(seconds) / 60.0);
    const double rounded = std::round(ticks);
    const double length = static_cast<double>(song.length_ticks);
    // Written as a negation so that NaN also lands here; casting NaN or too large a double to an
    // integer is undefined.
    if (!(rounded < length)) return song.length_ticks;
    return static_cast<std::uint64_t>(rounded);
}

}  // namespace arranger
