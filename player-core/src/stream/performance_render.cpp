/*
 * Renders a prepared score into a stereo block by cutting the block at event samples and at the
 * loop end, applying the events due at each cut and running the instrument in between.
 * RenderCursor carries the position, the next event, the held notes and the timing of the last
 * block from call to call. Each call works out the samples per beat, then either carries on from
 * the cursor or repositions it and chases held notes.
 */
#include "player/stream/performance_render.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace player::stream {

namespace {

constexpr double kU64Limit = 18446744073709551616.0;  // 2^64

// Converting a double outside the uint64 range is undefined, so out-of-range values are pinned
// before the cast. Halves round away from zero: 2.5 gives 3.
std::uint64_t saturate_round(double x) noexcept {
    const double r = std::round(x);
    if (!(r > 0.0)) return 0;  // negative, zero and NaN
    if (r >= kU64Limit) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

// For finite x the result lies in [0, m), also for negative x: with m = 16, x = -1 gives 15. A
// score of zero length makes m zero and so maps to position 0.
double euclid_mod(double x, double m) noexcept {
    if (!(m > 0.0) || !std::isfinite(m)) return 0.0;
    double r = std::fmod(x, m);
    if (r < 0.0) r += m;
    return r >= m ? 0.0 : r;  // -tiny + m rounds up to m
}

// A host tempo that is absent, not finite or out of range is ignored, not clamped; the score's own
// tempo then applies.
double follow_tempo(const PlaybackTransport& transport, const parts::PreparedScore& score) noexcept {
    if (transport.tempo && std::isfinite(*transport.tempo) && *transport.tempo >= kMinFollowTempo &&
        *transport.tempo <= kMaxFollowTempo) {
        return *transport.tempo;
    }
    return static_cast<double>(score.tempo_bpm);
}

void resynchronise(RenderCursor& render, PartInstrument& instrument, const parts::PreparedScore& score,
                   std::uint64_t target, double spt, EngineEventSink* events) noexcept {
    render.cursor = target;
    // The binary search needs events sorted by tick. An event exactly on target is kept as the
    // next one, so the render loop still applies it.
    const auto first_due = std::partition_point(score.events.begin(), score.events.end(), [&](const parts::ScoreEvent& e) {
        return tick_to_sample(static_cast<double>(e.tick), spt) < target;
    });
    render.next_event = static_cast<std::uint64_t>(first_due - score.events.begin());
    chase_held_notes(render.hands, instrument, score, static_cast<double>(target) / spt, events);
}

}  // namespace

std::uint64_t tick_to_sample(double tick, double samples_per_tick) noexcept {
    return saturate_round(tick * samples_per_tick);
}

double cursor_position_beats(const RenderCursor& render) noexcept {
    return render.samples_per_beat > 0.0 ? static_cast<double>(render.cursor) / render.samples_per_beat : 0.0;
}

void render_performance_block(RenderCursor& render, PartInstrument& instrument, const parts::PreparedScore& score,
                              std::uint64_t revision, const PlaybackTransport& transport, std::span<float> left,
                              std::span<float> right, EngineEventSink* events) noexcept {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    const std::size_t n = std::min(left.size(), right.size());
    // On a role mismatch the block stays silent and the cursor is left as it was.
    if (n == 0 || score.role != instrument.role) return;

    if (!transport.playing) {
        // Runs on the first stopped block only, because synced is cleared next; that also forces a
        // resync when play starts again.
        if (render.synced) release_all_held_notes(render.hands, instrument, false, 0, events);
        render.synced = false;
        render.cursor = 0;
        render.next_event = 0;
        render_part_instrument(instrument, left.first(n), right.first(n));  // tails ring out
        return;
    }

    const double tempo = follow_tempo(transport, score);
    // At 48000 Hz and 120 bpm a beat is 24000 samples; with 960 ticks per quarter a tick is 25.
    const double spb = static_cast<double>(instrument.sample_rate) * 60.0 / tempo;
    const double tpq = static_cast<double>(std::max<std::uint16_t>(score.ticks_per_quarter, 1));
    const double spt = spb / tpq;
    // At least 1, so that the modulo below is defined and the render loop advances even for an
    // empty score.
    const std::uint64_t loop = std::max<std::uint64_t>(tick_to_sample(static_cast<double>(score.length_ticks), spt), 1);
    const double loop_quarters = static_cast<double>(score.length_ticks) / tpq;

    std::optional<std::uint64_t> host;
    if (transport.position && std::isfinite(*transport.position)) {
        host = saturate_round(euclid_mod(*transport.position, loop_quarters) * spb) % loop;
    }
    // The cursor is read in beats at the old tempo and converted at the new one, so a tempo change
    // keeps the musical place: sample 48000 at 24000 per beat becomes 96000 at 48000 per beat. The
    // modulo folds a value rounded up to loop back to 0.
    const std::uint64_t mapped = saturate_round(euclid_mod(cursor_position_beats(render), loop_quarters) * spb) % loop;

    const auto continuous = [&] {
        return render.synced && render.synced_revision == revision && render.samples_per_beat == spb;
    };
    bool resync = true;
    if (host) {
        const std::uint64_t d = *host > mapped ? *host - mapped : mapped - *host;
        // One sample apart across the loop seam is still in step.
        const bool drift = d >= 2 && d + 1 < loop;
        if (drift) {
            // Notes held at the old position are released before the cursor jumps and the new
            // position is chased.
            release_all_held_notes(render.hands, instrument, true, 0, events);
        } else {
            resync = !continuous();
        }
    } else {
        resync = !continuous();
    }
    if (resync) resynchronise(render, instrument, score, host ? *host : mapped, spt, events);
    render.samples_per_beat = spb;
    render.synced_revision = revision;
    render.synced = true;

    const auto& score_events = score.events;
    std::size_t pos = 0;
    while (true) {
        std::optional<std::uint64_t> pending;
        while (render.next_event < score_events.size()) {
            const parts::ScoreEvent& e = score_events[render.next_event];
            const std::uint64_t s = tick_to_sample(static_cast<double>(e.tick), spt);
            if (s > render.cursor) {
                pending = s;
                break;
            }
            apply_score_event(render.hands, instrument, score, e, pos, events);
            ++render.next_event;
        }
        // The next pass applies the events at the loop start at the same pos as those at the loop
        // end.
        if (render.cursor >= loop) {
            // Events due at the loop end were applied above; the wrap itself releases nothing.
            render.cursor = 0;
            render.next_event = 0;
            continue;
        }
        const std::uint64_t end = pending ? std::min(*pending, loop) : loop;
        // Never zero, since end lies past the cursor and pos is below n. With 100 samples left in
        // the loop and n = 512, the block splits into 100 and 412 if no event falls between.
        const std::size_t seg = static_cast<std::size_t>(std::min<std::uint64_t>(end - render.cursor, n - pos));
        render_part_instrument(instrument, left.subspan(pos, seg), right.subspan(pos, seg));
        render.cursor += seg;
        pos += seg;
        if (pos >= n) break;
    }
}

}  // namespace player::stream
