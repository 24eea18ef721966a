// A stream render state that plays: a role's default take and instruments published into a fresh
// engine, as the session worker would, so callbacks render real sound.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "player/stream/stream_render.hpp"
#include "player/testing/default_takes.hpp"

namespace audio_out::testing {

// Holds both ends a test needs: the render state to run callbacks on, and the bundle and insert
// producer to publish into it.
struct PlayingState {
    std::unique_ptr<player::stream::StreamRenderState> state;
    player::stream::EngineBundle bundle;
    std::shared_ptr<player::stream::OutputLevelState> level;
    sync_core::MailboxProducer<player::stream::InsertSlotValue> inserts;
};

// Runs wholly on the calling thread, with no device or session worker, and throws at the first
// step that fails.
inline PlayingState make_playing_state(player::session::PartRole role, std::uint32_t rate, std::uint64_t max_frames,
                                       std::uint64_t channels) {
    using namespace player::stream;
    auto engine = new_stream_render_state(role, rate);
    if (!engine) throw std::runtime_error(engine.error().message);
    auto set = build_instrument_set(role, rate, {});
    if (!set) throw std::runtime_error(set.error().message);
    // Published before the render state exists; the value waits in its mailbox until the render
    // side takes it.
    if (!engine->bundle.instruments->publish_value(std::make_unique<InstrumentSet>(*std::move(set)))) {
        throw std::runtime_error("instrument mailbox closed");
    }
    // Immutable and shared, so the update can pass the score on without copying it.
    auto score = std::make_shared<const player::parts::PreparedScore>(player::testing::default_take(role));
    if (!engine->bundle.performance->publish_value(std::make_unique<PerformanceUpdate>(PerformanceUpdate{{}, score, 1}))) {
        throw std::runtime_error("performance mailbox closed");
    }
    auto level = std::make_shared<OutputLevelState>();
    level->live.store(1);
    auto [inserts, insert_consumer] = sync_core::new_owned_mailbox<InsertSlotValue>(4);
    // Only the context and the insert consumer move into the render state. The bundle stays in the
    // engine and is copied into the result below.
    auto state = std::make_unique<StreamRenderState>(new_device_render_state(
        std::move(engine->context), std::move(insert_consumer), level, [] {}, rate, max_frames, channels));
    return PlayingState{std::move(state), engine->bundle, level, std::move(inserts)};
}

}  // namespace audio_out::testing
