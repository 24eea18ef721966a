// The chord and the section that hold a tick: the first of each, in song order, whose span
// contains it. Catalog composition asks this for every hit of a song, so a `SongSpans` built once
// answers by bisection when the spans are ordered and disjoint (every chart the editor writes),
// and by a scan in song order otherwise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "sequencer/song.hpp"

namespace arranger::detail {

inline std::uint64_t span_end(const sequencer::Chord& chord) {
    const std::uint64_t end = chord.start_tick + chord.length_ticks;
    return end < chord.start_tick ? UINT64_MAX : end;  // saturating
}
inline std::uint64_t span_end(const sequencer::Section& section) { return section.end_tick; }

template <class Span>
class SpanLookup {
public:
    explicit SpanLookup(std::span<const Span> spans) : spans_(spans) {
        for (std::size_t i = 1; i < spans.size() && ordered_; ++i)
            ordered_ = span_end(spans[i - 1]) <= spans[i].start_tick;
    }

    const Span* holding(std::uint64_t tick) const {
        if (ordered_) {
            auto after = std::upper_bound(
                spans_.begin(), spans_.end(), tick,
                [](std::uint64_t t, const Span& s) { return t < s.start_tick; });
            if (after == spans_.begin()) return nullptr;
            const Span& span = *(after - 1);
            return tick < span_end(span) ? &span : nullptr;
        }
        for (const Span& span : spans_)
            if (span.start_tick <= tick && tick < span_end(span)) return &span;
        return nullptr;
    }

private:
    std::span<const Span> spans_;
    bool ordered_ = true;
};

struct SongSpans {
    explicit SongSpans(const sequencer::Song& song) : chords(song.chords), sections(song.sections) {}
    SpanLookup<sequencer::Chord> chords;
    SpanLookup<sequencer::Section> sections;
};

// Halves away from zero, as every rounding of catalog composition.
inline long long round_half_away(double value) { return std::llround(value); }

}  // namespace arranger::detail
