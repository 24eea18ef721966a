/*
 * Builds the complete bass profile for a numeric feel code from a constant table of presets. A
 * lookup picks the row, falling back to the first one, then the function copies and bounds the
 * row's values and adds the settings that all presets share, such as the 4/4 meter. No state is
 * kept between calls.
 */
#include "arranger/style/bass_feel_profile.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace arranger::style {
namespace {

constexpr std::optional<float> kNoTempo = std::nullopt;

struct BassFeelRow {
    std::uint8_t code;
    std::string_view id;            // names the profile; not part of the record
    std::string_view display_name;  // likewise
    std::optional<float> tempo_bpm;
    std::uint32_t resolution;
    float level;
    float swing;
    std::uint8_t bass_tuning_kind;  // 0 four-string, 1 five-string with a low B
    std::uint8_t steps_per_beat;
    std::uint8_t pattern_code;
    std::uint8_t last_byte;         // the highest fret the line may use
};

constexpr std::array<BassFeelRow, kBassFeelProfileCount> kBassFeelRows{{
    {0, "neutral", "Neutral Bass", kNoTempo, 32, 0.85f, 0.0f, 0, 1, 0, 12},
    {1, "rock_eighth_drive", "Rock Eighth Drive", 128.0f, 64, 0.95f, 0.0f, 0, 2, 1, 12},
    {2, "funk_octave_ghost", "Funk Octave Ghost", 104.0f, 96, 1.0f, 0.04f, 0, 4, 2, 14},
    {3, "walking_jazz", "Walking Jazz", 132.0f, 48, 0.86f, 0.1f, 0, 1, 3, 12},
    {4, "metal_low_pedal", "Metal Low Pedal", 150.0f, 96, 1.05f, 0.0f, 1, 4, 4, 12},
    {5, "pop_pocket", "Pop Pocket", 96.0f, 64, 0.88f, 0.02f, 0, 2, 5, 12},
    {6, "country_two_beat", "Country Root-Fifth", 112.0f, 96, 0.86f, 0.0f, 0, 1, 6, 12},
    {7, "jazz_walking", "Harmonic Jazz Walking", 132.0f, 256, 0.88f, 0.0f, 0, 1, 7, 12},
}};

}  // namespace

BassFeelProfile bass_feel_profile(std::uint8_t code) {
    const auto found = std::find_if(kBassFeelRows.begin(), kBassFeelRows.end(),
                                    [&](const BassFeelRow& row) { return row.code == code; });
    // A code without a row, such as 8, gets the first row: no tempo, level 0.85 and fret limit 12.
    // That row must therefore stay first; the others are found by code, not by position.
    const BassFeelRow& row = found != kBassFeelRows.end() ? *found : kBassFeelRows[0];
    // The clamps leave the present rows as they are and bound later edits. The isfinite test is
    // needed because std::clamp would let a NaN swing through; level and maximum_fret are copied
    // unclamped.
    return BassFeelProfile{
        .tuning = fret::bass_tuning_for_kind(row.bass_tuning_kind),
        .beat_times = {},
        .tempo_bpm = row.tempo_bpm,
        .groove_feel = std::nullopt,
        .resolution = std::clamp<std::uint64_t>(row.resolution, 1, 256),
        .reserved = 0,
        .swing = std::isfinite(row.swing) ? std::clamp(row.swing, 0.0f, 0.45f) : 0.0f,
        .meter_numerator = 4,
        .meter_denominator = 4,
        .steps_per_beat = std::clamp<std::uint8_t>(row.steps_per_beat, 1, 16),
        .level = row.level,
        .string_weight = true,
        .open_strings = true,
        .pattern_code = row.pattern_code,
        .maximum_fret = row.last_byte};
}

}  // namespace arranger::style
