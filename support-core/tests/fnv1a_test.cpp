/*
 * Checks the 64-bit and 32-bit FNV-1a hashes against known results, and the order in which a
 * number's bytes enter the hash.
 */
#include "support/fnv1a.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// The published FNV-1a test vectors (Fowler, Noll and Vo's reference table).
struct Vector {
    std::string_view text;
    std::uint64_t hash64;
    std::uint32_t hash32;
};
constexpr Vector kVectors[] = {
    {"", 0xcbf29ce484222325ULL, 0x811c9dc5u},
    {"a", 0xaf63dc4c8601ec8cULL, 0xe40c292cu},
    {"foobar", 0x85944171f73967e8ULL, 0xbf9cf968u},
};

TEST(Fnv1a, MatchesThePublishedVectors) {
    for (const Vector& v : kVectors) {
        EXPECT_EQ(support::fnv1a64(v.text), v.hash64) << '"' << v.text << '"';
        // One byte per word is byte-wise 32-bit FNV-1a.
        support::Fnv1a32Words words;
        for (char c : v.text) words.add(static_cast<unsigned char>(c));
        EXPECT_EQ(words.value, v.hash32) << '"' << v.text << '"';
    }
    // Evaluated by the compiler, so this also requires fnv1a64 to stay usable in constant
    // expressions.
    static_assert(support::fnv1a64("a") == 0xaf63dc4c8601ec8cULL);
}

TEST(Fnv1a, NumbersGoInLowByteFirst) {
    support::Fnv1a64 number;
    number.add_little_endian(0x0102030405060708ULL);
    // The number's lowest byte, 08, is hashed first and 01 last, whatever the machine's own byte
    // order.
    EXPECT_EQ(number.value, support::fnv1a64(std::string_view("\x08\x07\x06\x05\x04\x03\x02\x01", 8)));
}

}  // namespace
