// FNV-1a, the tree's one small non-cryptographic hash: 64-bit over bytes (widget ids, the text
// catalogue's slots) and the same step over whole 32-bit words (renderer primitive identities).
// Not for anything an adversary chooses to collide.
//
//   support::Fnv1a64 h;
//   h.add("panel");
//   h.add_little_endian(index);
//   use(h.value);
//   std::uint64_t slot = support::fnv1a64(key);
#pragma once

#include <cstdint>
#include <string_view>

namespace support {

inline constexpr std::uint64_t kFnv1a64Offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ULL;
inline constexpr std::uint32_t kFnv1a32Offset = 0x811c9dc5u;
inline constexpr std::uint32_t kFnv1a32Prime = 0x01000193u;

struct Fnv1a64 {
    std::uint64_t value = kFnv1a64Offset;

    constexpr void add_byte(unsigned char byte) { value = (value ^ byte) * kFnv1a64Prime; }
    constexpr void add(std::string_view bytes) {
        for (char c : bytes) add_byte(static_cast<unsigned char>(c));
    }
    // The eight bytes of `number`, lowest first, so the value is the same on every host.
    constexpr void add_little_endian(std::uint64_t number) {
        for (int i = 0; i < 8; ++i) add_byte(static_cast<unsigned char>(number >> (8 * i)));
    }
};

constexpr std::uint64_t fnv1a64(std::string_view bytes) {
    Fnv1a64 h;
    h.add(bytes);
    return h.value;
}

// The 32-bit FNV-1a step taken once per 32-bit word instead of once per byte: a quarter of the
// multiplies, for callers that hash many words and mix each one first.
struct Fnv1a32Words {
    std::uint32_t value = kFnv1a32Offset;

    constexpr void add(std::uint32_t word) { value = (value ^ word) * kFnv1a32Prime; }
};

}  // namespace support
