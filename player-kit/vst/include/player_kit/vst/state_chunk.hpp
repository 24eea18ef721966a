// The plug-in's saved state: one chunk, a 32-bit little-endian payload length N (at most 32,768)
// and N bytes of the performance document's JSON. Bytes after it are never read.
//
//   write_state_chunk(stream, json);                 // getState
//   auto payload = read_state_chunk(stream);         // setState: none for a short or oversized chunk
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vst3_abi/ibstream.hpp"

namespace player_kit::vst {

inline constexpr std::size_t kMaxStatePayload = 32'768;

// kInvalidArgument for a null stream or a payload above the limit; kResultFalse when the stream
// refuses a write or writes nothing.
vst3_abi::tresult write_state_chunk(vst3_abi::IBStream* stream, std::span<const std::uint8_t> payload);

// The payload, or none when the stream is null, ends early, fails, or gives a length above the
// limit (checked before anything is reserved).
std::optional<std::vector<std::uint8_t>> read_state_chunk(vst3_abi::IBStream* stream);

}  // namespace player_kit::vst
