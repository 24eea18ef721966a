// BassFeelProfile: the starting configuration of a bass line, chosen by the bass feel code of a
// style engine (0 "neutral" ... 7 "jazz_walking"). The bass line generator overwrites tempo, feel,
// swing, meter, steps per beat and level from the song and the style before it uses the record.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fret/tuning.hpp"
#include "rhythm/feel.hpp"

namespace arranger::style {

struct BassFeelProfile {
    fret::Tuning tuning;                   // four-string, or five-string for "metal_low_pedal"
    std::vector<float> beat_times;         // beat-time table in seconds; empty in every profile
    std::optional<float> tempo_bpm;        // absent for "neutral"
    std::optional<rhythm::Feel> groove_feel;  // absent in every profile
    std::uint64_t resolution = 32;         // 1..=256
    std::uint32_t reserved = 0;            // always 0
    float swing = 0.0f;                    // 0..=0.45
    std::uint8_t meter_numerator = 4;
    std::uint8_t meter_denominator = 4;
    std::uint8_t steps_per_beat = 1;       // 1..=16
    float level = 0.85f;
    bool string_weight = true;
    bool open_strings = true;
    std::uint8_t pattern_code = 0;         // 7 takes the walking-jazz road
    std::uint8_t maximum_fret = 12;        // 14 for "funk_octave_ghost"

    bool operator==(const BassFeelProfile&) const = default;
};

inline constexpr std::size_t kBassFeelProfileCount = 8;

// The profile whose code matches; any other code gives the "neutral" profile (code 0).
BassFeelProfile bass_feel_profile(std::uint8_t code);

}  // namespace arranger::style
