/*
 * Drives the performance renderer and the audition stream for a live device and for offline
 * rendering. Each sub-block first takes new values from the mailboxes, then renders the score,
 * then mixes or silences audition notes, and last publishes revision and position. The device path
 * adds an optional insert processor, the output level ramp and meter wake-ups around this; the
 * offline path records events but applies neither insert nor level. RenderContext holds the leases
 * and the cursor that carry over between blocks.
 */
#include "player/stream/stream_render.hpp"

#include <algorithm>
#include <utility>

namespace player::stream {

namespace {

void lease_newest_values(RenderContext& context) {
    auto performance = context.performances.take_newest_value();
    if (!performance) return;  // a new instrument set is taken only with a new performance
    if (auto set = context.instrument_sets.take_newest_value()) {
        // The new instruments have not played the notes now held, so these are replayed before the
        // old set is replaced. When not synced this can be skipped, because the next playing block
        // resynchronises and chases held notes.
        if (context.render.synced) replay_held_notes_on_instruments(context.render.hands, (*set)->part);
        context.instrument_lease = std::move(set);
    }
    if (context.instrument_lease) {
        InstrumentSet& set = context.instrument_lease->lease_value();
        // Done after the swap so that a new set gets the mix too. Part and audition instrument
        // receive the same mix, which keeps previewed and played drums in balance.
        apply_kit_mix_ramps(set.part, (*performance)->kit_mix);
        apply_kit_mix_ramps(set.audition.instrument, (*performance)->kit_mix);
    }
    // Moved last, because the mix above is still read through the local lease.
    context.performance_lease = std::move(performance);
}

}  // namespace

// The buffers and the insert event list are allocated here, once, and reused by later blocks. A
// max_frames above UINT32_MAX is capped for promote_frames instead of being cut to its low bits.
StreamRenderState new_device_render_state(RenderContext context,
                                          sync_core::MailboxConsumer<InsertSlotValue> insert_mailbox,
                                          std::shared_ptr<OutputLevelState> level, MeterWaker meter_waker,
                                          std::uint32_t sample_rate, std::uint64_t max_frames, std::uint64_t channels) {
    // Read before level is moved from. Starting the ramp at the current level keeps the first
    // block from gliding in from another gain.
    const float start_gain = level->level.load(std::memory_order_relaxed);
    return StreamRenderState{
        .context = std::move(context),
        .insert_mailbox = std::move(insert_mailbox),
        .insert_events = std::make_unique<InsertEventList>(),
        .level = std::move(level),
        .meter_waker = std::move(meter_waker),
        .insert_lease = std::nullopt,
        .meter_countdown = 0,
        .sample_rate = sample_rate,
        .ramp_gain = start_gain,
        .left = std::vector<float>(max_frames, 0.0f),
        .right = std::vector<float>(max_frames, 0.0f),
        .channels = channels,
        .max_frames = max_frames,
        .promote_pending = 1,
        .promote_frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(max_frames, UINT32_MAX)),
        .promote_rate = sample_rate,
    };
}

// The leases are refreshed before anything else, so the insert transport, the note replay and the
// audio of one sub-block all use the same performance and instruments.
void render_engine_subblock(RenderContext& context, const PlaybackTransport& transport, std::span<float> left,
                            std::span<float> right, bool live, EngineEventSink* sink, EngineInsert insert) {
    lease_newest_values(context);
    // Filled in before rendering moves the cursor, so the position is the one the previous
    // sub-block ended on.
    if (insert.transport != nullptr) {
        *insert.transport = InsertTransport{
            cursor_position_beats(context.render),
            context.performance_lease
                ? std::optional<double>(static_cast<double>(context.performance_lease->lease_value().score->tempo_bpm))
                : std::nullopt,
            transport.playing,
        };
        // A newly leased insert has not seen the note-ons of notes already held. They are sent
        // ahead of this sub-block's own events; when stopped there is nothing to catch up on.
        if (insert.lease_just_changed && context.render.synced && sink != nullptr) {
            const auto role = context.instrument_lease ? context.instrument_lease->lease_value().part.role
                                                       : session::PartRole::Keys;
            replay_held_notes_to_insert(context.render.hands, role, *sink);
        }
    }
    // Until both leases are present the output is silence, the cursor stands still and queued
    // audition notes stay in the ring.
    if (!context.performance_lease || !context.instrument_lease || !context.performance_lease->lease_value().score) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        return;
    }
    const PerformanceUpdate& performance = context.performance_lease->lease_value();
    InstrumentSet& set = context.instrument_lease->lease_value();
    // This overwrites both spans, so the audition stream, which adds to them, has to come second.
    render_performance_block(context.render, set.part, *performance.score, performance.revision, transport, left,
                             right, sink);
    if (live) {
        render_audition_block(set.audition, context.audition->ring, left, right, sink);
    } else {
        // Offline output must hold only the score, so audition notes queued by the user are
        // dropped.
        silence_audition_stream(set.audition, context.audition->ring);
    }
    // Relaxed stores give no order between the two values: a reader may pair a revision with the
    // position of a neighbouring sub-block.
    context.audition->revision.store(performance.revision, std::memory_order_relaxed);
    context.audition->position_beats.store(cursor_position_beats(context.render), std::memory_order_relaxed);
}

void render_device_block(StreamRenderState& state, std::span<float> left, std::span<float> right) {
    const std::size_t n_left = left.size();
    const std::size_t n_right = right.size();
    // With no position or tempo given, the cursor runs freely at the score's tempo. The live flag
    // is read once, so all sub-blocks of a callback agree on it.
    const PlaybackTransport transport{std::nullopt, std::nullopt, state.level->live.load(std::memory_order_relaxed) != 0};
    // Rounds up to take in a short last piece. If kMaxSubblockFrames were 512, 1000 frames would
    // give two sub-blocks, of 512 and 488.
    const std::size_t blocks =
        n_right == 0 ? 0
                     : std::min((n_left + kMaxSubblockFrames - 1) / kMaxSubblockFrames,
                                (n_right + kMaxSubblockFrames - 1) / kMaxSubblockFrames);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t offset = b * kMaxSubblockFrames;
        const auto l = left.subspan(offset, std::min(n_left - offset, kMaxSubblockFrames));
        const auto r = right.subspan(offset, std::min(n_right - offset, kMaxSubblockFrames));
        bool lease_just_changed = false;
        // Polled per sub-block, so an insert changes only on a sub-block boundary. A lease may
        // carry no processor, which selects the dry path below.
        if (auto lease = state.insert_mailbox.take_newest_value()) {
            state.insert_lease = std::move(lease);
            lease_just_changed = true;
        }
        hosting::InsertProcessor* processor =
            state.insert_lease ? state.insert_lease->lease_value().processor.get() : nullptr;
        if (processor == nullptr) {
            render_engine_subblock(state.context, transport, l, r, true, nullptr);
            continue;
        }
        InsertEventList& events = *state.insert_events;
        // Events belong to one sub-block; without this the processor would be handed the earlier
        // ones again.
        clear_insert_events(events);
        render_engine_subblock(state.context, transport, l, r, true, &events, {&events.transport, lease_just_changed});
        // Failures reach the UI through the processor's own flag; the block stays dry.
        (void)processor->process(events, events.transport, l, r);
    }
    // Runs after the insert and over the whole block; ramp_gain is updated in place, so the next
    // block continues from it.
    apply_output_level_ramp(*state.level, left, right, state.ramp_gain, state.sample_rate);

    // Counts frames down between wake-ups. If the interval were 1600 frames, blocks of 512 would
    // leave 1088, 576 and 64, and the fourth would wake the meter.
    if (state.meter_countdown > n_left) {
        state.meter_countdown -= n_left;
        return;
    }
    state.meter_countdown = 0;
    // After a stop the wake-ups go on until the peak has fallen to the floor, so the meter can
    // settle. The countdown stays 0 while idle, and the next start wakes it at once.
    if (transport.playing || state.level->peak.load(std::memory_order_relaxed) > kMeterPeakFloor) {
        state.meter_countdown = state.sample_rate / kMeterRateDivisor;
        if (state.meter_waker) state.meter_waker();
    }
}

void render_offline_block(RenderContext& context, std::span<float> left, std::span<float> right) {
    // An offline render has no transport of its own: it always plays.
    const PlaybackTransport transport{std::nullopt, std::nullopt, true};
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t offset = 0; offset < n; offset += kMaxSubblockFrames) {
        const std::size_t len = std::min(kMaxSubblockFrames, n - offset);
        clear_insert_events(*context.offline_events);
        render_engine_subblock(context, transport, left.subspan(offset, len), right.subspan(offset, len), false,
                               context.offline_events.get());
    }
    // When the spans differ in length, only the common part is rendered and the rest of the longer
    // one is cleared.
    std::fill(left.begin() + static_cast<std::ptrdiff_t>(n), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<std::ptrdiff_t>(n), right.end(), 0.0f);
}

void reset_render_state(RenderContext& context, EngineEventSink* sink) {
    if (!context.instrument_lease) return;
    InstrumentSet& set = context.instrument_lease->lease_value();
    // The held notes live inside context.render, so they must be released before the assignment
    // below forgets them.
    release_all_held_notes(context.render.hands, set.part, true, 0, sink);
    context.render = RenderCursor{};
    silence_audition_stream(set.audition, context.audition->ring);
}

}  // namespace player::stream
