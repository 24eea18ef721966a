// SHA-256 digests as lower-case hex text, the form the packed banks and their manifests store.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace support {

// 64 lower-case hex digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace support
