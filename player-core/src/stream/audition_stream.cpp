/*
 * Plays preview notes on an instrument of their own and mixes them into a block that already holds
 * audio. Each packed note is popped from a ring, given a channel, counted down in rendered frames
 * and ended on the frame where its count runs out. After the last note the instrument renders for
 * two more seconds, then it is hard reset and later blocks return early until another note
 * arrives. The stream's state has no lock, so calls on the same stream must not overlap.
 */
#include "player/stream/audition_stream.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace player::stream {

namespace {

using session::PartRole;

// Bass notes share channel 0, so a new one cuts the last, and guitar notes get a channel for each
// string. Keys and drums reuse the channel where the same key sounds, and otherwise rotate with
// the started count. That rotation can land on a busy channel, whose note the caller has to end
// first.
std::size_t audition_channel_for(const AuditionStream& stream, const AuditionNote& note) {
    switch (stream.instrument.role) {
        case PartRole::Bass: return 0;
        case PartRole::Guitar: return note.string;
        case PartRole::Keys:
        case PartRole::Drums: break;
    }
    for (std::size_t c = 0; c < kAuditionChannels; ++c) {
        if (stream.channels[c] && stream.channels[c]->note.key == note.key) return c;
    }
    return stream.started % kAuditionChannels;
}

void push(EngineEventSink* events, const InsertEvent& event) {
    if (events != nullptr) events->push_engine_event(event);
}

void end_channel(AuditionStream& stream, std::size_t c, std::uint64_t offset, EngineEventSink* events) {
    // Copied because the reset destroys the channel's note, while the note-off still needs its
    // key, lane and lift.
    const parts::ScoreNote note = stream.channels[c]->note;
    stream.channels[c].reset();
    instrument_note_event(stream.instrument, note, false);
    push(events, {offset, kAuditionChannel, kInsertNoteOff, note.key, 0});
}

}  // namespace

bool admit_audition_event(std::uint64_t packed_note, PartRole role) noexcept {
    const AuditionNote note = unpack_audition_note(packed_note);
    // The signed cast turns away 0 and everything above 127 in one test: 200 becomes -56.
    if (static_cast<std::int8_t>(note.velocity) <= 0) return false;
    if (note.duration_ms < 25 || note.duration_ms > 2500) return false;
    switch (role) {
        case PartRole::Keys: return note.key >= 21 && note.key <= 108;
        case PartRole::Bass: return note.string < 4 && note.key >= 28 && note.key <= 67;
        case PartRole::Drums: return note.key >= 35 && note.key <= 59;
        case PartRole::Guitar: return note.string < 6 && note.key >= 40 && note.key <= 88;
    }
    return false;
}

std::expected<AuditionStream, StreamError> new_audition_stream(PartRole role, std::uint32_t sample_rate,
                                                               const session::Sound& sound) {
    auto instrument = build_part_synthesizer(role, sample_rate, sound);
    if (!instrument) return std::unexpected(std::move(instrument.error()));
    // With no frames remaining, rendering returns early until a first note is started.
    return AuditionStream{{}, *std::move(instrument), 0, 0};
}

void start_audition_note(AuditionStream& stream, std::uint64_t packed_note, EngineEventSink* events) noexcept {
    const AuditionNote q = unpack_audition_note(packed_note);
    const PartRole role = stream.instrument.role;
    const std::size_t c = audition_channel_for(stream, q);
    if (c >= kAuditionChannels) return;  // a string beyond the channels: never admitted
    // The old note ends before the new one begins. In the other order, a repeat of the same key
    // would be silenced by the old note's note-off.
    if (stream.channels[c]) end_channel(stream, c, 0, events);

    parts::ScoreNote note;
    note.lift = role == PartRole::Guitar ? 1 : 0;
    // The started count cycles the variants so that repeated notes differ: the sixth note has
    // started at 5, which gives lift variant 4 and, outside drums, variant 2.
    note.lift_variant = static_cast<std::uint8_t>(stream.started % 4 + 3);
    note.key = q.key;
    note.velocity = q.velocity;
    note.lane = q.string;
    note.variant = static_cast<std::uint8_t>(role == PartRole::Drums ? stream.started % 4 : stream.started % 3);
    instrument_note_event(stream.instrument, note, true);
    push(events, {0, kAuditionChannel, kInsertNoteOn, q.key, q.velocity});

    const std::uint64_t rate = stream.instrument.sample_rate;
    // Multiplied before dividing, in 64 bits, to keep the fraction of a second: 25 ms at 44100 Hz
    // is 1102 frames.
    const std::uint64_t duration = rate * q.duration_ms / 1000;
    // The two extra seconds leave room for the release. The maximum keeps a longer count left by
    // an earlier note, so the remaining frames outlast each sounding channel.
    stream.remaining = std::max(stream.remaining, duration + 2 * rate);
    stream.channels[c] = AuditionChannel{note, duration};
    ++stream.started;
}

void render_audition_block(AuditionStream& stream, sync_core::AuditionRing& ring, std::span<float> left,
                           std::span<float> right, EngineEventSink* events) noexcept {
    // Runs before the test of the remaining frames, because a popped note is what makes that count
    // non-zero again.
    if (ring.waiting() > 0) {
        std::array<sync_core::AuditionEvent, kAuditionsPerBlock> queued;
        const std::uint64_t popped = sync_core::pop_audition_events(ring, queued);
        for (std::uint64_t i = 0; i < popped; ++i) {
            start_audition_note(stream, sync_core::join_audition_note(queued[i]), events);
        }
    }
    if (stream.remaining == 0) return;
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0) return;
    std::array<float, kAuditionChunkFrames> scratch_left{};
    std::array<float, kAuditionChunkFrames> scratch_right{};
    std::size_t pos = 0;
    do {
        // A chunk stops at the earliest note end, so that the note-off falls between two rendered
        // frames. With 100 and 300 frames left on two channels, the chunks are 100 and then 200,
        // if block and scratch are large enough.
        std::uint64_t next = kAuditionChunkFrames;
        bool sounding = false;
        for (const auto& channel : stream.channels) {
            if (!channel) continue;
            next = sounding ? std::min(next, channel->duration) : channel->duration;
            sounding = true;
        }
        const std::size_t chunk = static_cast<std::size_t>(
            std::min<std::uint64_t>({n - pos, next, stream.remaining, kAuditionChunkFrames}));
        render_part_instrument(stream.instrument, std::span(scratch_left).first(chunk),
                               std::span(scratch_right).first(chunk));
        for (std::size_t j = 0; j < chunk; ++j) {
            left[pos + j] = std::clamp(left[pos + j] + scratch_left[j] * kAuditionMix, -1.0f, 1.0f);
            right[pos + j] = std::clamp(right[pos + j] + scratch_right[j] * kAuditionMix, -1.0f, 1.0f);
        }
        pos += chunk;
        for (std::size_t c = 0; c < kAuditionChannels; ++c) {
            if (!stream.channels[c]) continue;
            stream.channels[c]->duration -= std::min<std::uint64_t>(chunk, stream.channels[c]->duration);
            // The position has already moved past the chunk, so the event's offset is the first
            // frame after the note and can equal the block length.
            if (stream.channels[c]->duration == 0) end_channel(stream, c, pos, events);
        }
        stream.remaining -= chunk;
    } while (pos < n && stream.remaining > 0);
    // Each note ended at least two seconds of frames earlier, so no channel is still sounding when
    // the instrument is reset.
    if (stream.remaining == 0) reset_part_instrument(stream.instrument, true);
}

void silence_audition_stream(AuditionStream& stream, sync_core::AuditionRing& ring) noexcept {
    std::array<sync_core::AuditionEvent, 32> discarded;
    // Takes up to 32 queued notes off the ring even when nothing is sounding, so that they do not
    // start in a later block.
    sync_core::pop_audition_events(ring, discarded);
    if (stream.remaining == 0) return;
    for (auto& channel : stream.channels) channel.reset();
    stream.remaining = 0;
    reset_part_instrument(stream.instrument, true);
}

}  // namespace player::stream
