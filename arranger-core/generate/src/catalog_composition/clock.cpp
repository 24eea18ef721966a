/*
 * Divides a song into the bars that catalog recipes are laid over, and converts ticks to steps
 * within them. A clock takes one of two forms: with an empty bar list, equal cells are computed on
 * demand from cell length and count; otherwise the list holds one explicit entry per beat group of
 * each written bar. The lookups accept both forms, and the swing and humanize functions use them
 * to find the bar around a tick. Builders reject songs they cannot lay out by returning a message.
 */
#include "arranger/accompaniment/generate/catalog_composition/clock.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "catalog_composition/song_spans.hpp"
#include "rhythm/feel.hpp"
#include "sequencer/meter_clock.hpp"

namespace arranger {
namespace {

constexpr std::string_view kPartialPhase =
    "chart source composition needs a downbeat start and complete internal measures; partial "
    "source phases cannot be restarted";

// Adding the remainder test after dividing avoids the overflow that a + b - 1 could cause. The
// divisor must not be zero.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// 3/8 counts as compound here as well as 6/8 and 9/8, so its pulse spans three eighths.
bool compound(const sequencer::TimeSignature& meter) {
    return meter.denominator >= 8 && meter.numerator % 3 == 0;
}

std::uint64_t written_bar_ticks(const sequencer::Song& song) {
    // Widened to 64 bits before multiplying. At 480 ticks per quarter, 6/8 gives 6 * 480 * 4 / 8 =
    // 1440.
    return std::uint64_t{song.time_signature.numerator} * song.ticks_per_quarter * 4 /
           song.time_signature.denominator;
}

// The index is not checked against cell_count, and the last cell keeps its full length even if the
// song ends inside it.
CatalogBar generated_cell(const CatalogClock& clock, std::uint64_t i) {
    return CatalogBar{.is_explicit = 0,
                      .step_offset = 0,
                      .start = i * clock.cell_length,
                      .length = clock.cell_length,
                      .pulse = clock.pulse,
                      .index = i,
                      .beat = clock.pulse,
                      .last = i + 1 == clock.cell_count,
                      .cadence = true};
}

// The explicit entries of one complete (or song-ending) written bar.
std::expected<void, std::string> append_written_bar(CatalogClock& clock,
                                                    const sequencer::ClockPiece& bar,
                                                    const sequencer::Song& song,
                                                    std::uint32_t revision,
                                                    sequencer::Pulse style_pulse,
                                                    bool eighth_doubling,
                                                    std::uint64_t& steps) {
    const bool complete = bar.end_tick - bar.start_tick == bar.bar_ticks;
    // A bar must begin at its own downbeat, and may be cut short only by the end of the song.
    if (bar.offset_ticks != 0 || (!complete && bar.end_tick != song.length_ticks))
        return std::unexpected(std::string(kPartialPhase));
    auto meter = sequencer::compose_written_meter(bar.numerator, bar.denominator,
                                                  song.ticks_per_quarter, bar.beat_groups,
                                                  revision, style_pulse);
    if (!meter) return std::unexpected(meter.error().message);
    const std::uint64_t span = bar.end_tick - bar.start_tick;
    // Counts the groups that begin inside the bar's actual span. In a shortened final bar, later
    // groups are dropped, but the last one kept retains its full length.
    std::size_t used = 0;
    while (used < meter->pieces.size() && meter->pieces[used].start_tick < span) ++used;
    for (std::size_t g = 0; g < used; ++g) {
        const auto& group = meter->pieces[g];
        const std::uint64_t length = group.end_tick - group.start_tick;
        const std::uint64_t beat = length / std::max<std::uint64_t>(group.numerator, 1);
        const std::uint64_t pulse =
            group.denominator == 8 && eighth_doubling ? 2 * beat : beat;
        // Eight steps per pulse must fill the group exactly, or the running step count would lose
        // its fraction and later groups would drift. A 720-tick group with a 480-tick pulse gives
        // 12 steps.
        if (pulse == 0 || (8 * length) % pulse != 0)
            return std::unexpected(std::string("component cannot preserve the player's motif phase"));
        const std::uint64_t start = bar.start_tick + group.start_tick;
        // Groups of one written bar share its index but have separate starts and step offsets.
        // Only the final group of a complete bar can carry the cadence.
        clock.bars.push_back(CatalogBar{
            .is_explicit = 1,
            .step_offset = steps,
            .start = start,
            .length = length,
            .pulse = pulse,
            .index = bar.bar,
            .beat = beat,
            .last = bar.end_tick == song.length_ticks && start + length >= song.length_ticks,
            .cadence = complete && g + 1 == used});
        steps += 8 * length / pulse;
    }
    return {};
}

}  // namespace

// At 480 ticks per quarter, 4/4 has a pulse of 480, while 6/8 has 240 tripled to 720.
std::expected<CatalogClock, std::string> build_catalog_clock(const sequencer::Song& song) {
    const auto& meter = song.time_signature;
    CatalogClock clock;
    clock.pulse = 4ull * song.ticks_per_quarter / meter.denominator;
    if (compound(meter)) clock.pulse *= 3;
    const std::uint64_t bar = written_bar_ticks(song);
    // Must precede the divisions below, which use the bar length as divisor.
    if (bar == 0 || clock.pulse == 0) throw support::InternalError("song meter has a length");
    if (ceil_div(song.length_ticks, bar) > kMaxCatalogBars)
        return std::unexpected(
            fmt::format("catalog composition supports at most {} bars", kMaxCatalogBars));
    // A one-bar recipe needs four beats: two bars of 2/4 or four bars of 3/8 make one cell.
    std::uint64_t cell_bars = 1;
    if (meter.numerator == 2 && meter.denominator == 4) cell_bars = 2;
    if (meter.numerator == 3 && meter.denominator == 8) cell_bars = 4;
    clock.cell_length = bar * cell_bars;
    // Rounded up so that a partial tail still gets a cell; a song of zero length gets none.
    clock.cell_count = ceil_div(song.length_ticks, clock.cell_length);
    return clock;
}

std::expected<CatalogClock, std::string> build_chart_catalog_clock(const sequencer::Song& song,
                                                                   std::uint32_t revision,
                                                                   sequencer::Pulse style_pulse,
                                                                   bool eighth_doubling) {
    auto meter_clock = sequencer::build_meter_clock(
        song.time_signature.numerator, song.time_signature.denominator, song.ticks_per_quarter,
        song.length_ticks, song.meter_points, 0);
    if (!meter_clock) return std::unexpected(meter_clock.error().message);
    if (song.length_ticks > meter_clock->length_ticks())
        return std::unexpected(
            sequencer::invalid_range_error(0, song.length_ticks, meter_clock->length_ticks())
                .message);
    CatalogClock clock;
    std::uint64_t written_bars = 0;
    // Carried through every append_written_bar call, so step numbers keep rising across the whole
    // song instead of restarting at each bar.
    std::uint64_t steps = 0;
    auto walk = sequencer::begin_clock_walk(*meter_clock, 0, song.length_ticks);
    while (auto bar = sequencer::next_clock_segment(walk)) {
        if (++written_bars > kMaxCatalogBars)
            return std::unexpected(std::string("chart composition exceeds 4096 written bars"));
        auto added = append_written_bar(clock, *bar, song, revision, style_pulse,
                                        eighth_doubling, steps);
        if (!added) return std::unexpected(added.error());
    }
    // A song of zero length yields no segments and ends here, which also makes front() below
    // valid.
    if (clock.bars.empty())
        return std::unexpected(std::string("chart composition needs a nonempty meter clock"));
    clock.pulse = clock.bars.front().pulse;
    return clock;
}

// Doubles the pulse until it lasts at least a quarter note, then enlarges the cell for bars
// shorter than a quarter. The doubling ends because build_catalog_clock has already refused a zero
// pulse.
std::expected<CatalogClock, std::string> build_bass_meter_clock(const sequencer::Song& song) {
    auto clock = build_catalog_clock(song);
    if (!clock) return clock;
    while (clock->pulse < song.ticks_per_quarter) clock->pulse *= 2;
    const std::uint64_t bar = written_bar_ticks(song);
    if (bar >= song.ticks_per_quarter) return clock;
    std::uint64_t four_pulses = 0;
    std::uint64_t cell = 0;
    // The cell is the least common multiple of four pulses and one bar, so both fit it a whole
    // number of times. For 1/16 at 480 ticks per quarter, the pulse grows from 120 to 480, and
    // 1920 with a bar of 120 gives a cell of 1920.
    if (__builtin_mul_overflow(clock->pulse, std::uint64_t{4}, &four_pulses) ||
        __builtin_mul_overflow(four_pulses / std::gcd(four_pulses, bar), bar, &cell))
        return std::unexpected(std::string("small-meter bass cell exceeds the supported clock"));
    clock->cell_length = cell;
    clock->cell_count = ceil_div(song.length_ticks, cell);
    return clock;
}

std::uint64_t catalog_bar_count(const CatalogClock& clock) {
    return clock.bars.empty() ? clock.cell_count : clock.bars.size();
}

CatalogBar catalog_bar_at(const CatalogClock& clock, std::uint64_t tick) {
    if (clock.bars.empty()) {
        if (clock.cell_length == 0) throw support::InternalError("catalog clock has a cell");
        return generated_cell(clock, tick / clock.cell_length);
    }
    // Entries must be in ascending start order. The search finds the first one starting after the
    // tick and steps back: with starts 0, 960 and 1440, tick 1000 lands in the second. Ticks past
    // the end fall in the last entry.
    auto after = std::upper_bound(clock.bars.begin(), clock.bars.end(), tick,
                                  [](std::uint64_t t, const CatalogBar& b) { return t < b.start; });
    return after == clock.bars.begin() ? clock.bars.front() : *(after - 1);
}

// For explicit clocks the index counts entries in the list, not written bars, since a bar with
// several groups has several entries.
CatalogBar catalog_bar_by_index(const CatalogClock& clock, std::uint64_t index) {
    if (index < clock.bars.size()) return clock.bars[index];
    return generated_cell(clock, index);
}

std::vector<CatalogOnset> onsets_in_bar(const CatalogBar& bar, std::uint64_t pattern_bars,
                                        std::span<const std::uint8_t> steps) {
    std::vector<CatalogOnset> onsets;
    visit_onsets_in_bar(bar, pattern_bars, steps,
                        [&](CatalogOnset onset) { onsets.push_back(onset); });
    return onsets;
}

std::uint64_t catalog_step_index(const CatalogBar& bar, std::uint64_t tick) {
    if (bar.pulse == 0) throw support::InternalError("catalog bar has a pulse");
    // The tick must not lie before the bar, because the subtraction is unsigned. Multiplying first
    // keeps the fraction: 300 ticks into a 480-tick pulse is step 5.
    return (bar.is_explicit != 0 ? bar.step_offset : 0) + 8 * (tick - bar.start) / bar.pulse;
}

// Generated bars test the tick from the song start, so a 480-tick pulse matches 0, 960 and 1920.
// Explicit bars test the song-wide step number, so any tick inside a matching step passes.
bool on_half_group(const CatalogBar& bar, std::uint64_t tick) {
    if (bar.is_explicit != 0) return catalog_step_index(bar, tick) % 16 == 0;
    return bar.pulse == 0 ? tick == 0 : tick % (2 * bar.pulse) == 0;
}

std::uint64_t swing_catalog_tick(const CatalogClock& clock, const sequencer::Song& song,
                                 const style::StyleEngine& engine, std::uint64_t tick) {
    if (!engine.groove_feel) return tick;
    const CatalogBar bar = catalog_bar_at(clock, tick);
    if (bar.is_explicit == 0) {
        auto swung = rhythm::apply_swing_to_tick(*engine.groove_feel, tick,
                                                 song.ticks_per_quarter, song.time_signature);
        return swung ? *swung : tick;
    }
    // Explicit bars swing relative to their own group start and pulse, and the result is capped at
    // the group's end. In both forms a failed swing leaves the tick as it was.
    auto swung = rhythm::swing_offset_in_beat(*engine.groove_feel, tick - bar.start, bar.pulse);
    return swung ? bar.start + std::min(bar.length, *swung) : tick;
}

std::uint64_t humanize_catalog_tick(const CatalogClock& clock, const sequencer::Song& song,
                                    const rhythm::Humanize& humanize, std::uint64_t tick) {
    const CatalogBar bar = catalog_bar_at(clock, tick);
    const detail::SongSpans spans(song);
    // The window starts as the bar, cut at the song end, and is narrowed to the chord and section
    // holding the tick, so timing shifts cannot cross any of those borders.
    std::uint64_t low = bar.start;
    std::uint64_t high = std::min(bar.start + bar.length, song.length_ticks);
    bool anchored = bar.beat != 0 && (tick - bar.start) % bar.beat == 0;
    if (const auto* chord = spans.chords.holding(tick)) {
        low = std::max(low, chord->start_tick);
        high = std::min(high, detail::span_end(*chord));
        anchored = anchored || tick == chord->start_tick;
    }
    if (const auto* section = spans.sections.holding(tick)) {
        low = std::max(low, section->start_tick);
        high = std::min(high, section->end_tick);
        anchored = anchored || tick == section->start_tick;
    }
    if (high <= low) return low;
    // A window no longer than a sixteenth note is treated as anchored, like a tick on a beat,
    // chord start or section start.
    anchored = anchored || high - low <= song.ticks_per_quarter / 4u;
    const std::int64_t moved =
        static_cast<std::int64_t>(tick) + rhythm::humanize_timing_ticks(humanize, tick, anchored);
    // The upper border is exclusive. With a window of 960 to 1440, tick 1430 moved by 15 would be
    // 1445 and is held at 1439.
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(
        moved, static_cast<std::int64_t>(low), static_cast<std::int64_t>(high - 1)));
}

}  // namespace arranger
