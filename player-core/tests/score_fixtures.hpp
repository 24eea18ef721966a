// Hand-built score notes and section ranges for the part tests.
#pragma once

#include <cstdint>
#include <string>

#include "sequencer/performance.hpp"

#include "player/parts/score/prepared_score.hpp"

namespace player::parts::testing {

inline ScoreNote score_note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t lane = 0,
                            std::uint8_t velocity = 100) {
    ScoreNote n;
    n.start = start;
    n.end = end;
    n.key = key;
    n.lane = lane;
    n.velocity = velocity;
    return n;
}

// A section played over [start, end) of the performance.
inline sequencer::PerformanceRange performance_range(std::string id, std::uint64_t start, std::uint64_t end) {
    sequencer::PerformanceRange range;
    range.section_id = std::move(id);
    range.performance_start = start;
    range.performance_end = end;
    return range;
}

}  // namespace player::parts::testing
