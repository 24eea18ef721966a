// InsertPort: the output stream's view of a hosted insert. The stream's insert processor runs
// one block at a time through it, on the audio thread for the live stream and on the render
// thread for an offline render, and reads the insert's latency; the VST3 host implements it
// (vst3_host::new_insert_port), so the player plays through a plug-in without linking the host.
//
//   std::unique_ptr<audio_out::InsertPort> port = vst3_host::new_insert_port(insert);
//   auto outcome = port->process(left, right, dry_left, dry_right, notes, transport, false, zeroed);
//   if (!outcome) fail(outcome.error());                   // the block stays dry
//   else if (*outcome == audio_out::InsertOutcome::Processed) crossfade(...);
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "player/stream/playback_transport.hpp"

namespace audio_out {

// A note the player asks the insert to play in a block.
struct InsertNote {
    std::int32_t block_offset = 0;  // sample offset in the block, clamped into it
    float velocity = 0.0f;          // velocity / 127 for a note-on, 0 for a note-off
    std::int32_t note_id = -1;
    std::int16_t channel = 0;
    std::int16_t pitch = 0;
    std::uint8_t kind = 0;  // 0 note-on, anything else note-off
    bool operator==(const InsertNote&) const = default;
};

inline constexpr std::uint8_t kInsertNoteOn = 0;
inline constexpr std::uint8_t kInsertNoteOff = 1;

enum class InsertOutcome : std::uint8_t {
    Processed,  // the buffers hold the plug-in's output (mixed with the dry input)
    Bypassed,   // bypass set or mix at or below 0: untouched
    Busy,       // the plug-in was held elsewhere: untouched (dry)
};

class InsertPort {
public:
    virtual ~InsertPort() = default;

    // Processes the shorter of the two slices in place. A mix below full keeps the dry input in
    // the scratch slices when they are long enough (fully wet otherwise). `blocking` waits for
    // the plug-in (offline renders); without it a busy plug-in leaves the block dry at once and
    // nothing is allocated. An error is the text to show; the block then holds what the plug-in
    // left of it. A port that writes the plug-in's NaN or infinite output as 0 marks each such
    // frame with 1 in `zeroed` (and every other processed frame with 0) when it is as long as
    // the block, so the caller can keep those frames dry and tell the user.
    virtual std::expected<InsertOutcome, std::string> process(
        std::span<float> left, std::span<float> right, std::span<float> dry_left,
        std::span<float> dry_right, std::span<const InsertNote> notes,
        const player::PlaybackTransport& transport, bool blocking,
        std::span<std::uint8_t> zeroed = {}) = 0;

    // The insert's delay in frames; waits for the plug-in, so never on the audio thread.
    virtual std::expected<std::uint32_t, std::string> latency_samples() = 0;

    // Whether the plug-in's class is an instrument (it then makes sound from notes alone).
    virtual bool is_instrument() const = 0;
};

}  // namespace audio_out
