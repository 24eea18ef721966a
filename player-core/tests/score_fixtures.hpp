// Hand-built score notes for the part tests.
#pragma once

#include <cstdint>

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

}  // namespace player::parts::testing
