/*
 * Checks the Base64 encoder and decoder against fixed vectors, refused inputs and a growing round
 * trip. Only the canonical form is to be accepted, so is_canonical_base64 is expected to agree
 * with decode_base64 on each listed text.
 */
#include "support/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace support {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
    // The last vector covers the two symbol characters: FB FF BF splits into the six-bit values
    // 62, 63, 62 and 63.
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(encoded);
        EXPECT_EQ(encode_base64(bytes_of(plain)), encoded);
        auto decoded = decode_base64(encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytes_of(plain));
        EXPECT_TRUE(is_canonical_base64(encoded));
    }
}

TEST(Base64, RefusesEverythingButTheCanonicalForm) {
    struct Case {
        std::string_view text;
        Base64ErrorKind kind;
        std::string_view message;
    };
    // In "Zh==" the h stands for 33, binary 100001; only its top two bits belong to the byte, and
    // the other four must be zero. The space in "Zm 9" is reported as a character because the
    // length is right, while the line break after "Zm9v" already fails on length.
    const Case cases[] = {
        {"Zg", Base64ErrorKind::InvalidLength, "Base64 text of 2 characters is not whole groups of 4"},
        {"Zm8", Base64ErrorKind::InvalidLength, "Base64 text of 3 characters is not whole groups of 4"},
        {"Zh==", Base64ErrorKind::TrailingBits, "non-zero trailing bits in Base64 at offset 1"},
        {"Zm9=", Base64ErrorKind::TrailingBits, "non-zero trailing bits in Base64 at offset 2"},
        {"Zg==Zg==", Base64ErrorKind::InvalidPadding, "invalid Base64 padding at offset 2"},
        {"Z===", Base64ErrorKind::InvalidPadding, "invalid Base64 padding at offset 1"},
        {"Zm=v", Base64ErrorKind::InvalidPadding, "invalid Base64 padding at offset 2"},
        {"Zm9v\n", Base64ErrorKind::InvalidLength, "Base64 text of 5 characters is not whole groups of 4"},
        {"Zm 9", Base64ErrorKind::InvalidCharacter, "invalid Base64 character at offset 2"},
        {"-_-_", Base64ErrorKind::InvalidCharacter, "invalid Base64 character at offset 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = decode_base64(c.text);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().kind, c.kind);
        EXPECT_EQ(decoded.error().message, c.message);
        EXPECT_FALSE(is_canonical_base64(c.text));
    }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLengthRemainder) {
    std::vector<std::uint8_t> bytes;
    // Encoding comes before the push, so lengths 0 to 257 are tried. After 256 pushes each byte
    // value is present, and the next push wraps -1 to 255.
    for (int i = 0; i < 258; ++i) {
        const std::string text = encode_base64(bytes);
        auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded.has_value()) << text;
        EXPECT_EQ(*decoded, bytes);
        bytes.push_back(static_cast<std::uint8_t>(255 - i));
    }
}

}  // namespace
}  // namespace support
