/*
 * Works out the musical time for one chunk of audio and packs it into the ProcessContext a plug-in
 * reads. chunk_transport takes the clock's kind: a fixed or default transport is advanced by
 * arithmetic from the chunk's start, while a callback is asked and its answer checked.
 * process_context then turns the resulting ChunkTransport into fields and validity flags. Fixed
 * values are corrected into range, but a callback's bad values are errors.
 */
#include "vst3_host/runtime/process_clock.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vst3_host {

namespace {

bool usable_rate(double rate) { return std::isfinite(rate) && rate > 0; }

ChunkTransport advanced(const FixedTransport& fixed, double prepared_rate, std::uint64_t start,
                        std::uint64_t frames) {
    // A NaN tempo has no place between the bounds: it counts as no tempo, which plays at 120.
    const double tempo = std::isnan(fixed.tempo)
                             ? kDefaultTransportTempo
                             : std::clamp(fixed.tempo, kMinTransportTempo, kMaxTransportTempo);
    ChunkTransport chunk{.tempo = tempo,
                         .numerator = std::max(fixed.numerator, 1),
                         .denominator = std::max(fixed.denominator, 1),
                         .playing = fixed.playing,
                         .frames = frames};
    constexpr auto kLatest = std::numeric_limits<std::int64_t>::max();
    // Both steps saturate instead of overflowing. The offset is capped at the int64 maximum and is
    // never negative, so kLatest - offset cannot overflow, and a sum that would pass kLatest stays
    // there.
    const auto offset = static_cast<std::int64_t>(std::min<std::uint64_t>(start, kLatest));
    chunk.sample_position =
        fixed.sample_position > kLatest - offset ? kLatest : fixed.sample_position + offset;
    chunk.musical_position = fixed.musical_position;
    // The prepared rate wins, then the transport's own; with neither usable, rate is 0 and the
    // musical position stands still instead of dividing by zero.
    const double rate = usable_rate(prepared_rate)     ? prepared_rate
                        : usable_rate(fixed.sample_rate) ? fixed.sample_rate
                                                         : 0;
    // Quarter notes per second times elapsed seconds: at tempo 120 and rate 48000, a start of
    // 24000 adds 120 / 60 * 24000 / 48000 = 1.0.
    if (rate > 0) chunk.musical_position += tempo / 60.0 * static_cast<double>(start) / rate;
    return chunk;
}

bool answer_valid(const ChunkTransport& t) {
    if (!(std::isfinite(t.tempo) && t.tempo > 0) || !std::isfinite(t.musical_position) ||
        t.numerator <= 0 || t.denominator <= 0)
        return false;
    // A bar cannot begin after the position it contains; equality is fine and means the chunk
    // starts on the bar line.
    if (t.bar_position &&
        !(std::isfinite(*t.bar_position) && *t.bar_position <= t.musical_position))
        return false;
    // The comparison is strict, so a cycle of zero length is rejected along with a reversed one.
    if (t.cycle && !(std::isfinite(t.cycle->start) && std::isfinite(t.cycle->end) &&
                     t.cycle->start < t.cycle->end))
        return false;
    return true;
}

}  // namespace

std::expected<ChunkTransport, HostError> chunk_transport(const ProcessClock& clock,
                                                         double prepared_rate, std::uint64_t start,
                                                         std::uint64_t frames) {
    if (const auto* fixed = std::get_if<FixedTransport>(&clock))
        return advanced(*fixed, prepared_rate, start, frames);
    if (std::holds_alternative<DefaultTransport>(clock))
        return advanced({.sample_rate = prepared_rate}, prepared_rate, start, frames);
    ClockCallback* callback = std::get<ClockCallback*>(clock);
    auto answer = callback->chunk(start, frames);
    if (!answer) return answer;
    const auto offset = static_cast<std::int64_t>(start);
    // The callback may answer with fewer frames than asked, which shortens the chunk, but not with
    // more.
    if (answer->frames > frames)
        return std::unexpected(HostError::clock_frames(answer->frames, offset, frames));
    if (!answer_valid(*answer)) return std::unexpected(HostError::invalid_clock_position(offset));
    return answer;
}

vst3_abi::ProcessContext process_context(const ChunkTransport& transport, double prepared_rate) {
    using namespace vst3_abi;
    // Starts zeroed, so an optional field the transport lacks stays 0 and its flag stays clear.
    ProcessContext context{};
    context.state = kTempoValid | kTimeSigValid | kProjectTimeMusicValid;
    if (transport.playing) context.state |= kPlaying;
    if (transport.bar_position) {
        context.state |= kBarPositionValid;
        context.bar_position_music = *transport.bar_position;
    }
    if (transport.cycle) {
        // A cycle that is present counts as switched on; there is no way to pass its bounds while
        // it is inactive.
        context.state |= kCycleValid | kCycleActive;
        context.cycle_start_music = transport.cycle->start;
        context.cycle_end_music = transport.cycle->end;
    }
    if (transport.continuous_time) {
        context.state |= kContTimeValid;
        context.continuous_time_samples = *transport.continuous_time;
    }
    context.sample_rate = prepared_rate;
    context.project_time_samples = transport.sample_position;
    context.project_time_music = transport.musical_position;
    context.tempo = transport.tempo;
    context.time_sig_numerator = transport.numerator;
    context.time_sig_denominator = transport.denominator;
    return context;
}

}  // namespace vst3_host
