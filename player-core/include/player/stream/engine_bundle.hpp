// The two ends of one output stream's audio engine. `new_stream_render_state` makes the pair: the
// `EngineBundle` the session and its worker publish through (instrument sets, performances,
// auditions) and the `RenderContext` the audio side renders from. Values cross only through the
// owned mailboxes, so the audio thread never allocates or frees one.
//
//   auto engine = new_stream_render_state(PartRole::Guitar, 48000);
//   if (!engine) return engine.error();                       // "Unsupported audio clock"
//   auto [bundle, context] = *std::move(engine);
//   bundle.performance->publish_value(std::make_unique<PerformanceUpdate>(kit, score, revision));
//   render_offline_block(context, left, right);               // or the device render
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "player/parts/score/prepared_score.hpp"
#include "player/session/sound.hpp"
#include "player/stream/instrument_set.hpp"
#include "player/stream/performance_render.hpp"
#include "sync/channel/audition_ring.hpp"
#include "sync/channel/owned_mailbox.hpp"

namespace player::stream {

inline constexpr std::uint64_t kEngineMailboxCapacity = 4;
inline constexpr std::uint64_t kAuditionRingCapacity = 32;

// The value of the performance mailbox.
struct PerformanceUpdate {
    session::KitMix kit_mix{};
    parts::SharedScore score;
    std::uint64_t revision = 0;
};

// The key of the instrument set last published through a bundle; guarded, shared by copies.
struct InstrumentKeySlot {
    std::mutex mutex;
    std::optional<session::SoundPatch> key;
};

struct EngineBundle {
    std::shared_ptr<sync_core::MailboxProducer<InstrumentSet>> instruments;
    std::shared_ptr<InstrumentKeySlot> instrument_key;
    std::shared_ptr<sync_core::MailboxProducer<PerformanceUpdate>> performance;
    std::shared_ptr<sync_core::AuditionRecord> audition;
    std::uint32_t sample_rate = 48000;
    session::PartRole role = session::PartRole::Guitar;
    std::uint8_t neutral_sound = 0;  // 1: build instrument sets for the default sound
};

// The audio side of one stream. Dropping it closes both mailboxes and hands the leases back.
struct RenderContext {
    RenderCursor render;
    sync_core::MailboxConsumer<InstrumentSet> instrument_sets;
    sync_core::MailboxConsumer<PerformanceUpdate> performances;
    std::shared_ptr<sync_core::AuditionRecord> audition;
    std::optional<sync_core::MailboxLease<InstrumentSet>> instrument_lease;
    std::optional<sync_core::MailboxLease<PerformanceUpdate>> performance_lease;
    // Where an offline render's note events go: there is always a list, nobody reads it.
    std::unique_ptr<InsertEventList> offline_events;
};

struct StreamEngine {
    EngineBundle bundle;
    RenderContext context;
};

// Fails with "Unsupported audio clock" for a rate outside 16000..=192000 Hz.
std::expected<StreamEngine, StreamError> new_stream_render_state(session::PartRole role, std::uint32_t sample_rate);

}  // namespace player::stream
