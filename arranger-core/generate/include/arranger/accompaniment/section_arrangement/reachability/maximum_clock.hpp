// The maximum clock: the fastest tempo a take may be played at, which every source section's
// common bass must stay playable at.
#pragma once

#include <map>
#include <string>

#include "arranger/records.hpp"

namespace arranger {

// The lowest style maximum among the section plans (read on each plan's ALT TIME clock, never
// above 320 on it), but never below the song's own tempo.
float maximum_clock_tempo(const std::map<std::string, Accompaniment>& section_plans,
                          float song_tempo_bpm);

}  // namespace arranger
