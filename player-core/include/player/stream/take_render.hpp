// The take export's render: plays a take's score offline on an instrument of its own, through
// the hosted insert when one is given, at the export gain, and hands the finished stereo blocks
// to the caller (who writes them to a file). It renders the take's E frames plus the insert's
// latency and drops the first latency frames, so exactly E frames come out, aligned.
//
//   auto done = render_take(*score, 48000, settings.sound, 0.85f, insert.get(),
//                           [&](auto left, auto right) { return write_block(left, right); });
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "player/hosting/insert_processor.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player/session/sound.hpp"

namespace player::stream {

inline constexpr std::uint32_t kMaxExportLatency = 131072;

enum class TakeRenderErrorKind : std::uint8_t {
    InvalidOutputGain,      // "Invalid output gain"
    UnsupportedPluginDelay, // "Unsupported plug-in delay"
    Instrument,             // the instrument build's text
    Insert,                 // the insert's processing failure
    Output,                 // the block writer's text
};

struct TakeRenderError {
    TakeRenderErrorKind kind;
    std::string message;
    bool operator==(const TakeRenderError&) const = default;
};

using TakeBlockWriter = std::function<std::expected<void, std::string>(std::span<const float>, std::span<const float>)>;

// Frames of one pass through the take: round(rate × length × 60 / (ticks per quarter × tempo)),
// saturated.
std::uint64_t take_frame_count(const parts::PreparedScore& score, std::uint32_t sample_rate) noexcept;

std::expected<void, TakeRenderError> render_take(const parts::PreparedScore& score, std::uint32_t sample_rate,
                                                 const session::Sound& sound, float gain,
                                                 hosting::InsertProcessor* insert, const TakeBlockWriter& write_block);

}  // namespace player::stream
