/*
 * Checks the hashing, ASCII case and little-endian helpers against literal values, so that a
 * mistake shared by a reader and its writer cannot hide.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/ascii.hpp"
#include "support/little_endian.hpp"
#include "support/sha256.hpp"

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Sha256Hex, MatchesTheStandardTestVectors) {
    // FIPS 180-2 examples.
    EXPECT_EQ(support::sha256_hex({}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(support::sha256_hex(bytes_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(support::ascii_lowercase("MaJ7 É Zh"), "maj7 É zh");
    EXPECT_TRUE(support::equal_ignoring_ascii_case("N.C.", "n.c."));
    EXPECT_FALSE(support::equal_ignoring_ascii_case("N.C.", "n.c"));
    // The second bytes 0x89 and 0xA9 differ by 0x20, just as ASCII cases do, so this catches
    // folding applied to other bytes.
    EXPECT_FALSE(support::equal_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));  // É is not folded
}

TEST(LittleEndian, ReadsWhatItAppends) {
    // The leading 0xAA shows that appending keeps earlier bytes, and it puts both reads at odd
    // offsets, 1 and 3.
    std::vector<std::uint8_t> out{0xAA};
    support::append_le_u16(out, 0x1234);
    support::append_le_u32(out, 0xDEADBEEF);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xAA, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(support::read_le_u16(out, 1), 0x1234);
    EXPECT_EQ(support::read_le_u32(out, 3), 0xDEADBEEFu);
}

TEST(LittleEndian, WritesInPlaceWithoutTouchingNeighbours) {
    // The writes cover bytes 1 to 2 and 3 to 6, so bytes 0 and 7 must keep 0x55.
    std::vector<std::uint8_t> bytes(8, 0x55);
    support::write_le_u16(bytes, 1, 0xA1B2);
    support::write_le_u32(bytes, 3, 0x01020304);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x55, 0xB2, 0xA1, 0x04, 0x03, 0x02, 0x01, 0x55}));
}

}  // namespace
