// The packed SoundFont bank format ("MSF2FL01"), written by the bank packer at build time and
// read by the player's bank library, so both sides agree on one layout:
//
//   offset  0  8 bytes  magic "MSF2FL01"
//   offset  8  u32 LE   decoded_size     bytes of the SoundFont the file rebuilds
//   offset 12  u32 LE   sample_offset    where the 16-bit sample data starts in that SoundFont
//   offset 16  u32 LE   sample_bytes     length of the sample data
//   offset 20  u32 LE   metadata_length  bytes of the zlib stream that follows the header
//   offset 24           the SoundFont without its sample data, zlib-compressed
//   then                the sample data as a mono 16-bit FLAC stream, to the end of the file
//
//   synth::append_packed_bank_header(out, header);        // the 24 header bytes
//   if (file.size() >= synth::kPackedBankHeaderBytes && synth::has_packed_bank_magic(file))
//       header = synth::read_packed_bank_header(file);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "support/little_endian.hpp"

namespace synth {

inline constexpr std::string_view kPackedBankMagic = "MSF2FL01";
inline constexpr std::size_t kPackedBankHeaderBytes = 24;

struct PackedBankHeader {
    std::uint32_t decoded_size = 0;
    std::uint32_t sample_offset = 0;
    std::uint32_t sample_bytes = 0;
    std::uint32_t metadata_length = 0;
    bool operator==(const PackedBankHeader&) const = default;
};

namespace packed_bank_offset {
inline constexpr std::size_t kDecodedSize = 8;
inline constexpr std::size_t kSampleOffset = 12;
inline constexpr std::size_t kSampleBytes = 16;
inline constexpr std::size_t kMetadataLength = 20;
}  // namespace packed_bank_offset

// True when the bytes open with the magic (and so are at least 8 bytes long).
constexpr bool has_packed_bank_magic(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kPackedBankMagic.size()) return false;
    for (std::size_t i = 0; i < kPackedBankMagic.size(); ++i)
        if (bytes[i] != static_cast<std::uint8_t>(kPackedBankMagic[i])) return false;
    return true;
}

// Appends the magic and the four fields: kPackedBankHeaderBytes bytes.
inline void append_packed_bank_header(std::vector<std::uint8_t>& out, const PackedBankHeader& header) {
    for (char c : kPackedBankMagic) out.push_back(static_cast<std::uint8_t>(c));
    support::append_le_u32(out, header.decoded_size);
    support::append_le_u32(out, header.sample_offset);
    support::append_le_u32(out, header.sample_bytes);
    support::append_le_u32(out, header.metadata_length);
}

// The four fields of a file of at least kPackedBankHeaderBytes bytes (the magic is not checked).
constexpr PackedBankHeader read_packed_bank_header(std::span<const std::uint8_t> bytes) {
    return PackedBankHeader{support::read_le_u32(bytes, packed_bank_offset::kDecodedSize),
                            support::read_le_u32(bytes, packed_bank_offset::kSampleOffset),
                            support::read_le_u32(bytes, packed_bank_offset::kSampleBytes),
                            support::read_le_u32(bytes, packed_bank_offset::kMetadataLength)};
}

}  // namespace synth
