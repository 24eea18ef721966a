// The state chunk over a host's stream: whole pieces until everything is written or read.
#include "player_kit/vst/state_chunk.hpp"

#include <algorithm>
#include <array>
#include <climits>

#include "support/little_endian.hpp"

namespace player_kit::vst {

using namespace vst3_abi;

namespace {

// The stream counts bytes in a signed 32-bit integer, so longer data has to be sent in several
// pieces.
constexpr std::size_t kMaxPiece = INT32_MAX;

bool write_all(IBStream& stream, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto asked = static_cast<std::int32_t>(std::min(bytes.size(), kMaxPiece));
        std::int32_t written = 0;
        if (stream.write(const_cast<std::uint8_t*>(bytes.data()), asked, &written) != kResultOk) return false;
        // A short write is fine: if the host takes 4 of 10 bytes, the next round offers the other
        // 6. Zero would loop forever, and more than was asked would move the span past its end, so
        // both fail.
        if (written < 1 || written > asked) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// A read that answers kResultFalse with bytes is a short read, not a failure.
bool read_exact(IBStream& stream, std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto asked = static_cast<std::int32_t>(std::min(bytes.size(), kMaxPiece));
        std::int32_t got = 0;
        const tresult result = stream.read(bytes.data(), asked, &got);
        if (result != kResultOk && result != kResultFalse) return false;
        // A read that brings no bytes means the data ended early, and it fails here instead of
        // looping.
        if (got < 1 || got > asked) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
    return true;
}

}  // namespace

// The chunk is a 4-byte little-endian length followed by the payload, so 300 bytes are preceded by
// 2C 01 00 00. The size limit matches the one in read_state_chunk, so what is written can be read
// back.
tresult write_state_chunk(IBStream* stream, std::span<const std::uint8_t> payload) {
    if (stream == nullptr || payload.size() > kMaxStatePayload) return kInvalidArgument;
    std::array<std::uint8_t, 4> length{};
    support::write_le_u32(length, 0, static_cast<std::uint32_t>(payload.size()));
    if (!write_all(*stream, length) || !write_all(*stream, payload)) return kResultFalse;
    return kResultOk;
}

std::optional<std::vector<std::uint8_t>> read_state_chunk(IBStream* stream) {
    if (stream == nullptr) return std::nullopt;
    std::array<std::uint8_t, 4> length{};
    if (!read_exact(*stream, length)) return std::nullopt;
    const std::uint32_t n = support::read_le_u32(length, 0);
    // Checked before the allocation, so a damaged length cannot ask for a huge buffer.
    if (n > kMaxStatePayload) return std::nullopt;
    // A length of 0 gives an empty payload, which is not the same as the nullopt of a failed read.
    std::vector<std::uint8_t> payload(n);
    if (!read_exact(*stream, payload)) return std::nullopt;
    return payload;
}

}  // namespace player_kit::vst
