// The seams under read_packed_soundfont: the sample track reader (a FLAC stream seen as one
// track of packets) and the buffer reservation. The library uses libFLAC and std::vector; tests
// substitute their own to reach the failures no well-formed FLAC stream or memory size can give.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/library/packed_error.hpp"

namespace player::library {

struct SampleTrack {
    std::uint32_t id = 0;
    unsigned bits_per_sample = 0;
};

struct DecodedPacket {
    unsigned channels = 0;
    unsigned frames = 0;
    bool signed_16 = false;                   // the decoder's representation is signed 16-bit
    const std::int32_t* const* data = nullptr;  // data[channel][frame]
};

class SampleTrackReader {
public:
    enum class Next { Packet, EndOfStream, Error };
    struct NextResult {
        Next status = Next::EndOfStream;
        std::uint32_t track = 0;
        std::string error;  // the decoder's text when status is Error
    };
    virtual ~SampleTrackReader() = default;
    virtual std::optional<SampleTrack> track() const = 0;
    virtual NextResult next_packet() = 0;
    // Decodes the packet next_packet last returned; valid until the next call.
    virtual std::expected<DecodedPacket, PackedBankError> decode() = 0;
};

struct PackedReadHooks {
    // Opens a stream; a failure is a SampleDecode error with the facility's text.
    std::function<std::expected<std::unique_ptr<SampleTrackReader>, PackedBankError>(std::vector<std::uint8_t>)> open;
    // Reserves capacity; false when the memory cannot be had.
    std::function<bool(std::vector<std::uint8_t>&, std::size_t)> reserve;
};

// libFLAC reader and std::vector reservation.
PackedReadHooks default_packed_read_hooks();

std::expected<std::vector<std::uint8_t>, PackedBankError> read_packed_soundfont(
    std::span<const std::uint8_t> packed, std::string_view expected_packed_digest,
    std::uint32_t expected_decoded_size, std::string_view expected_soundfont_digest,
    const PackedReadHooks& hooks);

std::expected<void, PackedBankError> decode_packed_samples(std::span<const std::uint8_t> flac,
                                                           std::vector<std::uint8_t>& output,
                                                           std::size_t target,
                                                           const PackedReadHooks& hooks);

}  // namespace player::library
