// Playback instructions: the chart's performance marks for the band (hold a chord, play a shot,
// play no new attacks, stay silent) over tick spans, per part.
//
// `build_playback_instructions` validates a list over a timeline and returns its canonical
// form: touching SuppressAttacks or Silence spans of one part merged, ordered by start tick
// and then by part. Clipping and re-mapping cut marks at span edges; a mark cut at its start
// loses its attack (a Shot becomes SuppressAttacks, a Hold stops striking).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sequencer/meter_clock.hpp"
#include "support/error.hpp"

namespace sequencer {

inline constexpr std::size_t kMaxPlaybackInstructions = 65536;

enum class PlaybackPart : std::uint8_t { Bass = 0, Drums = 1, Comping = 2 };

// "Bass", "Drums", "Comping".
std::string_view playback_part_name(PlaybackPart part);

// No new attacks in the span.
struct SuppressAttacks {
    bool operator==(const SuppressAttacks&) const = default;
};
// The part is silent in the span.
struct Silence {
    bool operator==(const Silence&) const = default;
};
// An accent struck at the span's start.
struct Shot {
    bool operator==(const Shot&) const = default;
};
// A chord held through the span; without a strike it continues the hold that ends where it starts.
struct Hold {
    bool strike = true;
    bool operator==(const Hold&) const = default;
};

using PlaybackKind = std::variant<SuppressAttacks, Silence, Shot, Hold>;

// The one-byte code of a kind: 0 hold continuation, 1 struck hold, 2 SuppressAttacks,
// 3 Silence, 4 Shot.
std::uint8_t playback_kind_code(const PlaybackKind& kind);

struct PlaybackInstruction {
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;  // start_tick < end_tick <= timeline length
    PlaybackKind kind = SuppressAttacks{};
    PlaybackPart part = PlaybackPart::Bass;

    bool operator==(const PlaybackInstruction&) const = default;
};

enum class PlaybackInstructionErrorKind : std::uint8_t {
    EmptyTimeline,
    TooManyInstructions,
    InvalidInstructionSpan,
    Overlap,
    InvalidClipRange,
    InvalidRemapSpanCount,
    InvalidRemapSpan,
    TickOverflow,
    InvalidPart,  // a stored part byte outside Bass, Drums, Comping
};

struct PlaybackInstructionError {
    PlaybackInstructionErrorKind kind;
    std::string message;  // the full English text

    bool operator==(const PlaybackInstructionError&) const = default;
};

using PlaybackInstructions = std::vector<PlaybackInstruction>;

std::expected<PlaybackInstructions, PlaybackInstructionError> build_playback_instructions(
    std::span<const PlaybackInstruction> instructions, std::uint64_t length_ticks);

// The normalised instructions of [clip_start, clip_end), re-based to tick 0.
std::expected<PlaybackInstructions, PlaybackInstructionError> clip_playback_instructions(
    std::span<const PlaybackInstruction> instructions, std::uint64_t source_length_ticks,
    std::uint64_t clip_start, std::uint64_t clip_end);

// The normalised instructions of a performance assembled from source spans.
std::expected<PlaybackInstructions, PlaybackInstructionError> remap_playback_instructions(
    std::span<const PlaybackInstruction> instructions, std::uint64_t source_length_ticks,
    std::span<const RemapSpan> spans);

// One instruction cut to [clip_start, clip_end) and moved so that clip_start lands on origin;
// nothing when they do not overlap.
std::expected<std::optional<PlaybackInstruction>, PlaybackInstructionError>
clip_playback_instruction(const PlaybackInstruction& instruction, std::uint64_t clip_start,
                          std::uint64_t clip_end, std::uint64_t origin);

// The contiguous run of one part in a list ordered by (part, start tick).
std::span<const PlaybackInstruction> instructions_for_part(
    std::span<const PlaybackInstruction> by_part, PlaybackPart part);

// The Bass, Drums and Comping runs of a list ordered by (part, start tick).
std::array<std::span<const PlaybackInstruction>, 3> split_instructions_by_part(
    std::span<const PlaybackInstruction> by_part);

// Element-wise equality of two equally long lists.
bool playback_instructions_equal(std::span<const PlaybackInstruction> a,
                                 std::span<const PlaybackInstruction> b);

}  // namespace sequencer
