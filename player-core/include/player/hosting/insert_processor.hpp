// InsertProcessor: the real-time face of a hosted insert as the stream render drives it. The
// device render hands it each sub-block after the engine has rendered into it, together with the
// block's insert events (and their transport head); the take export drives its own instance the
// same way. Its hosted form (note gates, bypass crossfade, the VST3 port) is built where the
// host's port is reachable, so player-core never links the VST3 host.
//
//   std::unique_ptr<InsertProcessor> insert = ...;      // built off the audio thread
//   if (auto failure = insert->process(events, events.transport, left, right)) note(*failure);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "player/stream/insert_events.hpp"
#include "player/stream/playback_transport.hpp"

namespace player::hosting {

inline constexpr std::size_t kMaxInsertBlock = 512;
inline constexpr std::string_view kUnexpectedInsertBlockLength = "Unexpected insert block length";
inline constexpr std::string_view kInsertProcessingFailed = "Plug-in processing failed";

class InsertProcessor {
public:
    virtual ~InsertProcessor() = default;

    // The insert's delay in frames; 0 when the plug-in cannot say.
    virtual std::uint32_t latency_samples() = 0;
    // In place over min(len(left), len(right)) frames, which must be 1..=512 (else
    // kUnexpectedInsertBlockLength). A failure leaves the block dry and returns a static text.
    virtual std::optional<std::string_view> process(const stream::InsertEventList& events,
                                                    const PlaybackTransport& transport, std::span<float> left,
                                                    std::span<float> right) = 0;
};

}  // namespace player::hosting
