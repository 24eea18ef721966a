/*
 * Builds the two connected ends of a stream for one role and sample rate. The bundle gets the
 * producers of the instrument and performance mailboxes, the render context gets the matching
 * consumers, and both are given the same audition record. Everything is allocated here, including
 * the context's event list.
 */
#include "player/stream/engine_bundle.hpp"

#include <utility>

#include "support/internal_error.hpp"

namespace player::stream {

std::expected<StreamEngine, StreamError> new_stream_render_state(session::PartRole role, std::uint32_t sample_rate) {
    // Checked before anything is allocated; both limits are themselves accepted.
    if (sample_rate < kMinStreamSampleRate || sample_rate > kMaxStreamSampleRate) {
        return std::unexpected(StreamError{StreamErrorKind::UnsupportedAudioClock, "Unsupported audio clock"});
    }
    auto instruments = sync_core::new_owned_mailbox<InstrumentSet>(kEngineMailboxCapacity);
    auto performances = sync_core::new_owned_mailbox<PerformanceUpdate>(kEngineMailboxCapacity);
    auto audition = sync_core::new_audition_record(kAuditionRingCapacity);
    // The capacity is a constant, so a failure here is a programming error and not something to
    // return to the caller. Both uses of the record below depend on it.
    support::require_invariant(audition.has_value(), "audition ring capacity is a power of two");
    EngineBundle bundle{
        std::make_shared<sync_core::MailboxProducer<InstrumentSet>>(std::move(instruments.producer)),
        std::make_shared<InstrumentKeySlot>(),
        std::make_shared<sync_core::MailboxProducer<PerformanceUpdate>>(std::move(performances.producer)),
        *audition,
        sample_rate,
        role,
        0,
    };
    RenderContext context{RenderCursor{},
                          std::move(instruments.consumer),
                          std::move(performances.consumer),
                          *audition,
                          std::nullopt,
                          std::nullopt,
                          std::make_unique<InsertEventList>()};
    return StreamEngine{std::move(bundle), std::move(context)};
}

}  // namespace player::stream
