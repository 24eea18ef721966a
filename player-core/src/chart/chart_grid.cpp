/*
 * Turns typed chord text and a tempo into a validated song. build_chart_grid checks the limits,
 * cuts the text into bars and passes them in playing order to parse_chart_bar, which appends
 * chords to the song in a shared context and moves the context's tick position forward. The song
 * length and section end are taken from the final position, just before validation. The first
 * failure ends the build, and no partial song is returned.
 */
#include "player/chart/chart_grid.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "support/unicode_text.hpp"

namespace player::chart {
namespace {

// Song ends at the generic text below; failures reported by the sequencer go through song_error
// instead, which keeps their own message.
ChartGridError error(ChartGridErrorKind kind) {
    switch (kind) {
        case ChartGridErrorKind::OutsideLimits: return {kind, "Outside the supported tempo or chart length"};
        case ChartGridErrorKind::NoChords: return {kind, "Enter a chord progression"};
        case ChartGridErrorKind::TooManyMeasures: return {kind, "Too many measures"};
        case ChartGridErrorKind::ChordsPerBar: return {kind, "Enter one to four chords per bar"};
        case ChartGridErrorKind::ChordSymbolTooLong: return {kind, "Chord symbol is too long"};
        case ChartGridErrorKind::Song: break;
    }
    return {kind, "invalid song model"};
}

ChartGridError song_error(const sequencer::SongError& failure) {
    return {ChartGridErrorKind::Song, failure.message};
}

// The pieces of `text` between runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text) {
    // The tokens are views into `text`, so they must not outlive it. While `start` is npos the
    // scan is between tokens.
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    std::size_t start = std::string_view::npos;
    while (at < text.size()) {
        const support::Utf8Char c = support::decode_utf8_at(text, at);
        // Bytes that do not decode count as part of a token, so they reach the chord symbol parser
        // instead of acting as a separator.
        const bool space = c.valid && support::is_unicode_white_space(c.code_point);
        if (space && start != std::string_view::npos) {
            tokens.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = at;
        }
        at += c.length;
    }
    // A last token with no white space after it is not pushed by the loop.
    if (start != std::string_view::npos) tokens.push_back(text.substr(start));
    return tokens;
}

constexpr std::uint64_t kBeatTicks = 960;

// Beats of each chord for a bar of 1..4 chords.
constexpr std::array<std::array<std::uint64_t, 4>, 5> kBeatsOfChord = {{
    {0, 0, 0, 0},
    {4, 0, 0, 0},
    {2, 2, 0, 0},
    {2, 1, 1, 0},
    {1, 1, 1, 1},
}};

}  // namespace

std::expected<void, ChartGridError> parse_chart_bar(ChartGridContext& context, std::string_view bar) {
    // Tested at the bar's start: a bar that begins at the limit is refused, one that begins just
    // below it is still taken.
    if (context.position >= kMaxChartBars * kBeatsPerBar * kBeatTicks)
        return std::unexpected(error(ChartGridErrorKind::TooManyMeasures));
    const std::vector<std::string_view> tokens = split_white_space(bar);
    if (tokens.empty() || tokens.size() > kMaxChordsPerBar)
        return std::unexpected(error(ChartGridErrorKind::ChordsPerBar));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].size() > kMaxChordSymbolBytes)
            return std::unexpected(error(ChartGridErrorKind::ChordSymbolTooLong));
        // A fresh copy of the template for each chord, so nothing from the previous symbol carries
        // over. If a later symbol fails, the chords before it are already in the context, so a
        // context must be dropped after an error.
        sequencer::Chord chord = context.chord_template;
        if (auto ok = sequencer::set_chord_symbol_text(chord, tokens[i]); !ok)
            return std::unexpected(song_error(ok.error()));
        chord.start_tick = context.position;
        // Each used row of the table adds up to four beats. "G D Em" as the first bar gets lengths
        // 1920, 960 and 960 at ticks 0, 1920 and 2880, and leaves the position at 3840.
        chord.length_ticks = kBeatsOfChord[tokens.size()][i] * kBeatTicks;
        chord.id = fmt::format("chord-{}", context.song.chords.size() + 1);
        context.position += chord.length_ticks;
        context.song.chords.push_back(std::move(chord));
    }
    return {};
}

std::expected<sequencer::Song, ChartGridError> build_chart_grid(std::string_view chart, std::uint16_t bpm) {
    if (bpm < kMinChartBpm || bpm > kMaxChartBpm || chart.size() > kMaxChartBytes)
        return std::unexpected(error(ChartGridErrorKind::OutsideLimits));
    // Without a bar line each token is a bar of its own: "G D Em" is three bars, while "G D | Em"
    // is two, the first with two chords.
    const bool has_bars = chart.find('|') != std::string_view::npos;
    std::string_view text = support::trim_unicode_space(chart);
    // One outer bar line is dropped at each end, so "| G | D |" is two bars. A second one stays:
    // "|| G" keeps an empty first bar, which parse_chart_bar refuses.
    if (text.starts_with('|')) text.remove_prefix(1);
    if (text.ends_with('|')) text.remove_suffix(1);

    auto session = sequencer::four_chord_session({"C", "C", "C", "C"}, static_cast<float>(bpm));
    if (!session) return std::unexpected(song_error(session.error()));
    ChartGridContext context{std::move(*session), {}, 0};
    context.song.name = "Accompaniment";
    // The session's first chord is kept as the template, so it must be copied before the chords
    // are cleared.
    context.chord_template = context.song.chords.front();
    context.song.chords.clear();

    std::vector<std::string_view> bars;
    if (has_bars) {
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find('|', start);
            bars.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    } else {
        bars = split_white_space(text);
    }
    for (std::string_view bar : bars)
        if (auto ok = parse_chart_bar(context, bar); !ok) return std::unexpected(ok.error());
    // Only blank text without a bar line gets here with no chords; with a bar line there is at
    // least one bar, and a blank bar has already failed.
    if (context.song.chords.empty()) return std::unexpected(error(ChartGridErrorKind::NoChords));

    context.song.length_ticks = context.position;
    context.song.sections.front().end_tick = context.position;
    if (auto ok = sequencer::validate_song(context.song); !ok) return std::unexpected(song_error(ok.error()));
    return std::move(context.song);
}

}  // namespace player::chart
