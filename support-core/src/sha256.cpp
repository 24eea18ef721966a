/*
 * Hashes the bytes with OpenSSL's one-shot digest call and spells the result as lowercase hex,
 * throwing InternalError on failure.
 */
#include "support/sha256.hpp"

#include <openssl/evp.h>

#include "support/internal_error.hpp"

namespace support {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw InternalError("SHA-256 digest could not be computed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned i = 0; i < length; ++i) {
        // The high half comes first: byte 0xBA becomes "ba", so 32 digest bytes give 64
        // characters.
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace support
