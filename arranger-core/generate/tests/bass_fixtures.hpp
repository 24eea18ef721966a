// Checks the bass tests share: a finished bass line sits in the bass register, sounds, stays
// in MIDI velocity range, inside the song and never overlaps itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "arranger/events.hpp"

namespace arranger::testing {

inline void expect_playable_bass_line(const std::vector<BassEvent>& line, std::uint64_t song_length) {
    ASSERT_FALSE(line.empty());
    for (std::size_t i = 0; i < line.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "note " << i);
        const BassEvent& e = line[i];
        ASSERT_TRUE(e.pitch.has_value());
        EXPECT_GE(*e.pitch, 28);
        EXPECT_LE(*e.pitch, 55);
        EXPECT_GE(e.length, 1u);
        EXPECT_GE(e.velocity, 1);
        EXPECT_LE(e.velocity, 127);
        EXPECT_LE(e.start_tick + e.length, song_length);
        if (i + 1 < line.size()) {
            EXPECT_LE(e.start_tick + e.length, line[i + 1].start_tick);
        }
    }
}

}  // namespace arranger::testing
