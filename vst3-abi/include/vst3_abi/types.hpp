// The scalar types, result codes and identifiers of our VST3 declarations, in the Linux ABI.
//
// Host and plug-in both include these headers; the plug-in never links the host. An interface id
// (TUID) is 16 bytes: four 32-bit words, each stored big-endian (the non-COM order used on Linux).
// Ids and references cross the ABI as pointers; TBool is one byte; text is UTF-16 in char16_t.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace vst3_abi {

using tresult = std::int32_t;
using TBool = std::uint8_t;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char*;
using TUID = char[16];

static_assert(sizeof(TUID) == 16);
static_assert(sizeof(String128) == 256);
static_assert(sizeof(TBool) == 1);

// Result codes with their Linux values. Every failure except kNoInterface is positive, so a
// result is compared with these names, never tested by its sign.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// One interface or class id. It converts to the `const char*` the ABI passes, so an id constant
// can be handed straight to queryInterface.
struct Uid {
    std::array<char, 16> bytes{};

    constexpr operator const char*() const { return bytes.data(); }
    bool operator==(const Uid&) const = default;
};

// The id whose four words read w0 w1 w2 w3 when printed as the interface's documentation does.
constexpr Uid make_uid(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
    Uid uid;
    const std::uint32_t words[4] = {w0, w1, w2, w3};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            uid.bytes[static_cast<std::size_t>(w * 4 + b)] =
                static_cast<char>((words[w] >> (24 - 8 * b)) & 0xFF);
    return uid;
}

// True when the 16 bytes at `tuid` are `uid`; `tuid` must not be null.
inline bool uid_equals(const char* tuid, const Uid& uid) {
    return std::memcmp(tuid, uid.bytes.data(), uid.bytes.size()) == 0;
}

}  // namespace vst3_abi
