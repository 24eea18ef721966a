// The packed banks compiled into the program, with their sizes and digests (generated at build
// time by tools/soundfont-packer).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace player::library::detail {

struct PackedBankData {
    const unsigned char* bytes;
    std::size_t packed_size;
    std::uint32_t decoded_size;
    const char* packed_digest;
    const char* soundfont_digest;
};

extern const std::array<PackedBankData, 3> kPackedBanks;

}  // namespace player::library::detail
