// The chart preset: the read-only opening record of a performance (three scenes, the default
// chart and tempo, and the part this program plays). The standalone program and the plug-in
// share the one value kChartPreset; tests build presets for the other roles from the same type.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "player/session/part_role.hpp"

namespace player::chart {

struct ScenePreset {
    std::string_view style_id;  // a style registry id
    float density = 0;          // default of the feel controls, 0..1
    float effort = 0;
    // A per-scene rank (2, 1, 0 for the three scenes) carried with the preset; nothing in the
    // player reads it.
    std::uint64_t rank = 0;
};

struct ChartPreset {
    std::array<ScenePreset, 3> scenes;
    std::string_view chart;
    std::uint16_t bpm = 0;
    session::PartRole role = session::PartRole::Guitar;
};

inline constexpr ChartPreset kChartPreset{
    {{
        {"rock", 0.62f, 0.68f, 2},
        {"country", 0.78f, 0.51f, 1},
        {"pop-ballad", 0.30f, 0.33f, 0},
    }},
    "G | D/F# | Em7 | Cadd9",
    112,
    session::PartRole::Guitar,
};

}  // namespace player::chart
