// Beat regions of a take played by another take: the session worker splices each region's notes
// into the base take's score, and re-rolls a selected region until the candidate really differs
// from the previous take inside the selection.
//
//   auto spliced = player::parts::splice_region(base, 4, 8, other);  // beats 4..8 from `other`
//   if (!spliced) show(spliced.error().message);  // "Mismatched performance region"
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "player/parts/score/prepared_score.hpp"
#include "support/error.hpp"

namespace player::parts {

enum class RegionErrorKind : std::uint8_t {
    Mismatched,    // "Mismatched performance region"
    InvalidScore,  // the spliced notes did not finalise; finalize_score's message
};

struct RegionError {
    RegionErrorKind kind;
    std::string message;
    bool operator==(const RegionError&) const = default;
};

// Quarter-note beats, end exclusive.
struct BeatRange {
    std::uint16_t first = 0;
    std::uint16_t end = 0;
    bool operator==(const BeatRange&) const = default;
};

// Ticks, end exclusive.
struct TickRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const TickRange&) const = default;
};

// A note reduced to what a listener compares: its start on a 32nd-note grid, key and string.
struct RegionKey {
    std::uint64_t position = 0;
    std::uint8_t key = 0;
    std::uint8_t lane = 0;
    auto operator<=>(const RegionKey&) const = default;
};

// `current` with the notes starting in [first, end) beats replaced by `other`'s; both inputs
// stay unchanged. Pedal and silence events stay `current`'s.
std::expected<PreparedScore, RegionError> splice_region(const PreparedScore& current, std::uint16_t first_beat,
                                                        std::uint16_t end_beat, const PreparedScore& other);

// True when the candidate plays something other than the previous take inside the beats (the
// whole loop without them); a candidate silent there never counts as different.
bool region_differs(const PreparedScore& candidate, const PreparedScore& previous,
                    std::optional<BeatRange> beats);

// The notes starting in the range, sorted by position, key, lane.
std::vector<RegionKey> collect_region_keys(const PreparedScore& score, TickRange range);

}  // namespace player::parts
