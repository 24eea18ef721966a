#include "arranger/accompaniment/section_arrangement/reachability/maximum_clock.hpp"

#include <algorithm>
#include <cmath>

namespace arranger {

namespace {

constexpr float kTempoCeiling = 320.0f;

// Half time plays the chart at half speed, so its sections may be twice as fast in song tempo.
float alt_time_factor(std::uint8_t alt_time) {
    switch (alt_time) {
        case 1: return 0.5f;
        case 2: return 2.0f;
        default: return 1.0f;
    }
}

}  // namespace

float maximum_clock_tempo(const std::map<std::string, Accompaniment>& section_plans,
                          float song_tempo_bpm) {
    float lowest = kTempoCeiling;
    for (const auto& [id, plan] : section_plans) {
        if (!plan.manifest) continue;
        const float ceiling = kTempoCeiling / alt_time_factor(plan.options.alt_time);
        const float style_maximum = plan.manifest->tempo.maximum_bpm;
        lowest = std::min(lowest, std::isnan(style_maximum) ? ceiling
                                                            : std::min(style_maximum, ceiling));
    }
    if (std::isnan(song_tempo_bpm)) return lowest;
    return std::max(song_tempo_bpm, lowest);
}

}  // namespace arranger
