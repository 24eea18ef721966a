// The chart grid: a typed chord chart turned into a song. Bars are separated by '|' (or, when
// the chart has no '|', every white-space-separated token is a bar of one chord); a bar holds 1
// to 4 chords: one fills the bar, two take 2 beats each, three take 2, 1 and 1, four 1 each.
// Beats are quarter notes of 960 ticks and a bar is 4 beats; at most 32 bars.
//
//   auto song = player::chart::build_chart_grid("C G | Am | F", 112);
//   if (!song) show(song.error().message);   // "Enter one to four chords per bar", ...
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "sequencer/song.hpp"
#include "support/error.hpp"

namespace player::chart {

inline constexpr std::uint16_t kMinChartBpm = 40;
inline constexpr std::uint16_t kMaxChartBpm = 220;
inline constexpr std::size_t kMaxChartBytes = 2048;
inline constexpr std::uint64_t kMaxChartBars = 32;
inline constexpr std::uint64_t kBeatsPerBar = 4;
inline constexpr std::size_t kMaxChordsPerBar = 4;
inline constexpr std::size_t kMaxChordSymbolBytes = 48;

enum class ChartGridErrorKind : std::uint8_t {
    OutsideLimits,      // tempo or chart length
    NoChords,
    TooManyMeasures,
    ChordsPerBar,
    ChordSymbolTooLong,
    Song,               // the song model's own text: a chord that does not parse, a bad song
};

struct ChartGridError {
    ChartGridErrorKind kind;
    std::string message;
    bool operator==(const ChartGridError&) const = default;
};

// The song under construction while bars are appended.
struct ChartGridContext {
    sequencer::Song song;
    sequencer::Chord chord_template;
    std::uint64_t position = 0;  // ticks
};

std::expected<sequencer::Song, ChartGridError> build_chart_grid(std::string_view chart, std::uint16_t bpm);
// Appends one bar's chords to the song of `context`.
std::expected<void, ChartGridError> parse_chart_bar(ChartGridContext& context, std::string_view bar);

}  // namespace player::chart
