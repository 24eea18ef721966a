/*
 * Turns the comping part of a playback instruction list into tick spans and decides from them
 * where an attack may sound and how far a hold lasts. comping_spans keeps the order of its input
 * and the lookups use binary search, so the instructions must already be sorted by start tick and
 * must not overlap. Span ends are exclusive throughout. Apart from the spans, it bounds the size
 * of a song before planning and converts milliseconds and style tempos into planning values.
 */
#include "arranger/strum/spans.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/internal_error.hpp"

namespace arranger {
namespace {

// Number of spans whose start is at or before the tick.
std::size_t spans_starting_by(std::span<const InstructionSpan> spans, std::uint64_t tick) {
    // The search finds the first span that starts after the tick, so the count minus one is the
    // index of the latest span already started.
    const auto after = std::upper_bound(
        spans.begin(), spans.end(), tick,
        [](std::uint64_t t, const InstructionSpan& span) { return t < span.start_tick; });
    return static_cast<std::size_t>(after - spans.begin());
}

// A size equal to its limit still passes. Text is measured in bytes, so characters outside ASCII
// use up more than one.
constexpr std::size_t kMaxCollection = 65536;
constexpr std::size_t kMaxMeterPoints = 4096;
constexpr std::size_t kMaxTextBytes = 1024;

}  // namespace

// Maps a stored code back to a playback kind. The flag inside Hold separates a fresh strike from a
// continuation, and an unknown code throws instead of falling back to some default.
sequencer::PlaybackKind comping_kind_of_code(std::uint8_t code) {
    switch (code) {
        case kSpanHoldContinuation: return sequencer::Hold{false};
        case kSpanHoldStrike: return sequencer::Hold{true};
        case kSpanSuppressAttacks: return sequencer::SuppressAttacks{};
        case kSpanSilence: return sequencer::Silence{};
        case kSpanShot: return sequencer::Shot{};
        default: throw support::InternalError("comping kind code out of range");
    }
}

std::vector<InstructionSpan> comping_spans(std::span<const sequencer::PlaybackInstruction> list) {
    std::vector<InstructionSpan> spans;
    for (const auto& instruction : list) {
        if (instruction.part != sequencer::PlaybackPart::Comping) continue;
        spans.push_back({instruction.start_tick, instruction.end_tick,
                         sequencer::playback_kind_code(instruction.kind)});
    }
    return spans;
}

std::optional<InstructionSpan> find_span_at_tick(std::span<const InstructionSpan> spans,
                                                 std::uint64_t tick) {
    const std::size_t count = spans_starting_by(spans, tick);
    // Only the latest started span can hold the tick. With spans 0 to 480 and 960 to 1440, tick
    // 480 finds the first span but lies on its exclusive end, so nothing is returned.
    if (count == 0 || tick >= spans[count - 1].end_tick) return std::nullopt;
    return spans[count - 1];
}

// Inside a span, an attack is allowed only as that span's own strike or shot. In free time, it
// must be released before the next span starts.
bool attack_allowed_at(std::span<const InstructionSpan> spans, std::uint64_t attack_tick,
                       std::uint64_t release_tick) {
    if (const auto span = find_span_at_tick(spans, attack_tick)) {
        // For a strike span from 480 to 960, an attack at 480 released at 959 passes; a release at
        // 960 or an attack at 500 fails.
        return span->start_tick == attack_tick && release_tick < span->end_tick &&
               (span->kind == kSpanHoldStrike || span->kind == kSpanShot);
    }
    const std::size_t count = spans_starting_by(spans, attack_tick);
    // Past the last span nothing limits the release.
    if (count == spans.size()) return true;
    return release_tick < spans[count].start_tick;
}

// The tick must be the exact start of a hold strike; anything else gives a default HoldChain.
HoldChain hold_chain_end(std::span<const InstructionSpan> spans, std::uint64_t tick) {
    const auto first = std::lower_bound(
        spans.begin(), spans.end(), tick,
        [](const InstructionSpan& span, std::uint64_t t) { return span.start_tick < t; });
    if (first == spans.end() || first->start_tick != tick || first->kind != kSpanHoldStrike) {
        return {};
    }
    std::uint64_t end = first->end_tick;
    // Follows only continuations that touch. A strike from 480 to 960 and a continuation from 960
    // to 1440 give 1440, while a gap or another strike ends the chain.
    for (auto next = first + 1;
         next != spans.end() && next->start_tick == end && next->kind == kSpanHoldContinuation;
         ++next) {
        end = next->end_tick;
    }
    return {true, end};
}

std::expected<void, GuitarPlanError> check_song_input_capacity(const sequencer::Song& song) {
    if (song.chords.size() > kMaxCollection || song.sections.size() > kMaxCollection ||
        song.playback_instructions.size() > kMaxCollection ||
        song.meter_points.size() > kMaxMeterPoints) {
        return std::unexpected(GuitarPlanError::bounded_preparation("song input collection capacity"));
    }
    const auto too_long = [](const std::string& text) { return text.size() > kMaxTextBytes; };
    const bool chord_text = std::any_of(song.chords.begin(), song.chords.end(), [&](const auto& c) {
        return too_long(c.id) || too_long(c.symbol);
    });
    const bool section_text = std::any_of(song.sections.begin(), song.sections.end(),
                                          [&](const auto& s) { return too_long(s.id); });
    if (chord_text || section_text) {
        return std::unexpected(GuitarPlanError::bounded_preparation("source identity/chord text"));
    }
    return {};
}

// Rounds up so the ticks never cover less time than asked: 20 ms at 120 bpm and 480 ticks per
// quarter is 19.2, which becomes 20.
std::uint64_t ms_to_ticks_at_ceiling(double ms, double ceiling_bpm,
                                     std::uint16_t ticks_per_quarter) {
    const double ticks = std::ceil(ms * ceiling_bpm * static_cast<double>(ticks_per_quarter) / 60000.0);
    // These range checks must precede the cast, because converting a NaN or out-of-range double to
    // an integer is undefined.
    if (std::isnan(ticks) || ticks <= 0.0) return 0;
    // 2^64 is the first double past the range.
    if (ticks >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ticks);
}

// Scales the 320 bpm limit by the metric interpretation: 1 gives 640, 2 gives 160, other values
// 320. The style maximum can only lower it, so interpretation 2 with a style maximum of 200 gives
// 160.
float planning_tempo_ceiling(std::uint8_t metric_interpretation, float style_maximum_bpm) {
    const float scale = metric_interpretation == 1 ? 0.5f : metric_interpretation == 2 ? 2.0f : 1.0f;
    const float alt_ceiling = 320.0f / scale;
    // A NaN maximum means the style sets no limit; it is handled before std::min, whose comparison
    // would not treat NaN reliably.
    if (std::isnan(style_maximum_bpm)) return alt_ceiling;
    return std::min(alt_ceiling, style_maximum_bpm);
}

}  // namespace arranger
