// The audio thread's render of one output stream: the engine step of one sub-block (lease the
// newest performance and instrument set, render the score, mix the auditions), the device
// render that cuts a device buffer into sub-blocks of at most 512 frames and runs the hosted
// insert and the level ramp, and the offline step of the self-test. Nothing here allocates,
// frees, locks or waits.
//
//   auto state = new_device_render_state(std::move(context), std::move(insert_consumer), level,
//                                        waker, 48000, 1024, 2);
//   render_device_block(state, std::span(state.left).first(u), std::span(state.right).first(u));
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "player/hosting/insert_processor.hpp"
#include "player/stream/engine_bundle.hpp"
#include "player/stream/output_level_state.hpp"

namespace player::stream {

inline constexpr std::size_t kMaxSubblockFrames = 512;
inline constexpr std::uint32_t kMeterRateDivisor = 45;  // at most one meter wake-up per ~22 ms
inline constexpr float kMeterPeakFloor = 5e-4f;

// The value of the insert mailbox: a processor, or none once the insert is unloaded.
struct InsertSlotValue {
    std::unique_ptr<hosting::InsertProcessor> processor;
};

// Wakes the meter notification thread; must not block.
using MeterWaker = std::function<void()>;

struct StreamRenderState {
    RenderContext context;
    sync_core::MailboxConsumer<InsertSlotValue> insert_mailbox;
    std::unique_ptr<InsertEventList> insert_events;
    std::shared_ptr<OutputLevelState> level;
    MeterWaker meter_waker;
    std::optional<sync_core::MailboxLease<InsertSlotValue>> insert_lease;
    std::uint64_t meter_countdown = 0;
    std::uint32_t sample_rate = 48000;
    float ramp_gain = 0.0f;
    std::vector<float> left;
    std::vector<float> right;
    std::uint64_t channels = 2;
    std::uint64_t max_frames = 0;
    std::uint32_t promote_pending = 1;
    std::uint32_t promote_frames = 0;
    std::uint32_t promote_rate = 0;
};

// An insert on the sub-block: where its transport head is rewritten, and whether its lease has
// just been installed (the held notes are then replayed into the sink).
struct EngineInsert {
    InsertTransport* transport = nullptr;
    bool lease_just_changed = false;
};

StreamRenderState new_device_render_state(RenderContext context,
                                          sync_core::MailboxConsumer<InsertSlotValue> insert_mailbox,
                                          std::shared_ptr<OutputLevelState> level, MeterWaker meter_waker,
                                          std::uint32_t sample_rate, std::uint64_t max_frames, std::uint64_t channels);

// One piece of any length: zeroes both slices when no performance or instrument set is leased.
// `live` false silences the auditions instead of playing them. `sink` (may be null) receives the
// render's note events.
void render_engine_subblock(RenderContext& context, const PlaybackTransport& transport, std::span<float> left,
                            std::span<float> right, bool live, EngineEventSink* sink, EngineInsert insert = {});

// Renders min(len(left), len(right)) frames of a device buffer, then the level ramp and meter.
void render_device_block(StreamRenderState& state, std::span<float> left, std::span<float> right);

// The self-test's step: the performance plays (no position, no tempo), auditions are silenced,
// note events go to the context's own list.
void render_offline_block(RenderContext& context, std::span<float> left, std::span<float> right);

// With an instrument set leased: hard release into `sink`, cursor 0, not synchronised, auditions
// silenced. Nothing happens otherwise.
void reset_render_state(RenderContext& context, EngineEventSink* sink);

}  // namespace player::stream
