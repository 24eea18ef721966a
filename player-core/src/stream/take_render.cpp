/*
 * Renders one pass of a score, from its start to its last frame, and hands the audio to a writer
 * block by block. It builds its own synthesizer and keeps its own cursor, so no state is shared
 * with live playback. An insert's delay is made up for by rendering that many extra frames at the
 * end and dropping as many at the front. The first failure ends the take, and blocks already
 * written stay with the writer.
 */
#include "player/stream/take_render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "player/stream/output_level_state.hpp"
#include "player/stream/performance_render.hpp"

namespace player::stream {

// At 48000 Hz, 7680 ticks at 960 per quarter and 120 bpm are 8 beats or 4 seconds: 192000 frames.
std::uint64_t take_frame_count(const parts::PreparedScore& score, std::uint32_t sample_rate) noexcept {
    const double frames = std::round(static_cast<double>(sample_rate) * static_cast<double>(score.length_ticks) * 60.0 /
                                     (static_cast<double>(score.ticks_per_quarter) * static_cast<double>(score.tempo_bpm)));
    // A zero tempo or tick resolution divides by zero: NaN for a score of zero length, which gives
    // 0, otherwise infinity, which is pinned to the maximum below.
    if (!(frames > 0.0)) return 0;
    if (frames >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(frames);
}

std::expected<void, TakeRenderError> render_take(const parts::PreparedScore& score, std::uint32_t sample_rate,
                                                 const session::Sound& sound, float gain,
                                                 hosting::InsertProcessor* insert, const TakeBlockWriter& write_block) {
    if (!std::isfinite(gain) || gain < 0.0f || gain > 1.0f) {
        return std::unexpected(TakeRenderError{TakeRenderErrorKind::InvalidOutputGain, "Invalid output gain"});
    }
    const std::uint64_t latency = insert != nullptr ? insert->latency_samples() : 0;
    if (latency > kMaxExportLatency) {
        return std::unexpected(TakeRenderError{TakeRenderErrorKind::UnsupportedPluginDelay, "Unsupported plug-in delay"});
    }
    auto part = build_part_synthesizer(score.role, sample_rate, sound);
    if (!part) return std::unexpected(TakeRenderError{TakeRenderErrorKind::Instrument, part.error().message});

    const std::uint64_t frames = take_frame_count(score, sample_rate);
    // If the sum would wrap, the latency tail is left out.
    const std::uint64_t total = frames > std::numeric_limits<std::uint64_t>::max() - latency ? frames : frames + latency;
    RenderCursor render;
    auto events = std::make_unique<InsertEventList>();
    OutputLevelState level;
    set_output_level(level, gain);
    // Starting at the target gain means the take has no fade at its head.
    float ramp_gain = gain;
    std::array<float, 512> left{}, right{};
    std::uint64_t skip = latency;
    for (std::uint64_t done = 0; done < total;) {
        // The last sub-block of the take ends exactly at its last frame; the latency tail follows.
        const std::uint64_t limit = done < frames ? frames - done : total - done;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left.size(), limit));
        const std::span<float> l(left.data(), n), r(right.data(), n);
        clear_insert_events(*events);
        // Feeding back the cursor's own position keeps the renderer in step with itself. Once done
        // reaches frames, playing turns false: held notes are released and only tails sound while
        // the insert gives up its delayed audio.
        const PlaybackTransport transport{cursor_position_beats(render), static_cast<double>(score.tempo_bpm), done < frames};
        render_performance_block(render, *part, score, 1, transport, l, r, events.get());
        if (insert != nullptr) {
            if (auto failure = insert->process(*events, transport, l, r)) {
                return std::unexpected(TakeRenderError{TakeRenderErrorKind::Insert, std::string(*failure)});
            }
        }
        apply_output_level_ramp(level, l, r, ramp_gain, sample_rate);
        done += n;
        // With a latency of 700, the first 512-frame block is dropped whole, leaving 188; the
        // second loses 188 frames and writes 324.
        const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, n));
        skip -= dropped;
        if (dropped == n) continue;
        if (auto written = write_block(l.subspan(dropped), r.subspan(dropped)); !written) {
            return std::unexpected(TakeRenderError{TakeRenderErrorKind::Output, written.error()});
        }
    }
    return {};
}

}  // namespace player::stream
