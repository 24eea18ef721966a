#include "support/base64.hpp"

#include <array>

#include <fmt/format.h>

#include "support/huge_pages.hpp"

namespace support {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> kValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kInvalid);
    for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
    return values;
}();

Base64Error error_at(Base64ErrorKind kind, std::size_t offset) {
    switch (kind) {
        case Base64ErrorKind::InvalidLength:
            return {kind, fmt::format("Base64 text of {} characters is not whole groups of 4", offset), offset};
        case Base64ErrorKind::InvalidCharacter:
            return {kind, fmt::format("invalid Base64 character at offset {}", offset), offset};
        case Base64ErrorKind::InvalidPadding:
            return {kind, fmt::format("invalid Base64 padding at offset {}", offset), offset};
        case Base64ErrorKind::TrailingBits:
            return {kind, fmt::format("non-zero trailing bits in Base64 at offset {}", offset), offset};
    }
    return {kind, "invalid Base64", offset};
}

// Walks the text once; `sink` receives each decoded byte. Returns the first fault, if any.
template <typename Sink>
std::expected<void, Base64Error> decode_into(std::string_view text, Sink&& sink) {
    if (text.size() % 4 != 0) return std::unexpected(error_at(Base64ErrorKind::InvalidLength, text.size()));
    for (std::size_t group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        std::size_t padding = 0;
        if (last) padding = text[group + 3] == '=' ? (text[group + 2] == '=' ? 2 : 1) : 0;
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4 - padding; ++i) {
            const std::uint8_t value = kValues[static_cast<unsigned char>(text[group + i])];
            if (value == kInvalid) {
                const auto kind = text[group + i] == '=' ? Base64ErrorKind::InvalidPadding
                                                         : Base64ErrorKind::InvalidCharacter;
                return std::unexpected(error_at(kind, group + i));
            }
            bits = bits << 6 | value;
        }
        if (padding == 2) {
            if (bits & 0xF) return std::unexpected(error_at(Base64ErrorKind::TrailingBits, group + 1));
            sink(static_cast<std::uint8_t>(bits >> 4));
        } else if (padding == 1) {
            if (bits & 0x3) return std::unexpected(error_at(Base64ErrorKind::TrailingBits, group + 2));
            sink(static_cast<std::uint8_t>(bits >> 10));
            sink(static_cast<std::uint8_t>(bits >> 2));
        } else {
            sink(static_cast<std::uint8_t>(bits >> 16));
            sink(static_cast<std::uint8_t>(bits >> 8));
            sink(static_cast<std::uint8_t>(bits));
        }
    }
    return {};
}

// Every whole and partial group of `bytes` into `o`, which has room for all of them.
void encode_groups(std::span<const std::uint8_t> bytes, char* o) {
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        const std::uint32_t bits = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        o[0] = kAlphabet[bits >> 18];
        o[1] = kAlphabet[(bits >> 12) & 0x3F];
        o[2] = kAlphabet[(bits >> 6) & 0x3F];
        o[3] = kAlphabet[bits & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The tail group: one or two bytes, the rest of the group '=' padding.
        const std::uint32_t bits = std::uint32_t{bytes[i]} << 16 | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
        o[0] = kAlphabet[bits >> 18];
        o[1] = kAlphabet[(bits >> 12) & 0x3F];
        o[2] = rest == 2 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
        o[3] = '=';
    }
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    // Written through a pointer into a string sized once: appending character by character
    // checked the capacity four times per group and dominated saving a large plug-in state.
    // The string is never filled first: every character is written once.
    const std::size_t length = (bytes.size() + 2) / 3 * 4;
    std::string out;
    out.reserve(length);
    advise_huge_pages(out.data(), length);
    out.resize_and_overwrite(length, [&](char* o, std::size_t) {
        encode_groups(bytes, o);
        return length;
    });
    return out;
}

std::expected<std::vector<std::uint8_t>, Base64Error> decode_base64(std::string_view text) {
    // Written through a pointer as well; the bytes are cut to the padding's length at the end.
    const std::size_t most = text.size() / 4 * 3;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(most);
    advise_huge_pages(bytes.data(), most);
    bytes.resize(most);
    std::uint8_t* out = bytes.data();
    auto ok = decode_into(text, [&](std::uint8_t byte) { *out++ = byte; });
    if (!ok) return std::unexpected(ok.error());
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

bool is_canonical_base64(std::string_view text) {
    return decode_into(text, [](std::uint8_t) {}).has_value();
}

}  // namespace support
