// The font files compiled into the program: the UI font at the kit's three weights, the eight
// studio display faces and the built-in CJK font. The files live in this folder, built by
// tools/fonts/ from Debian's and npm's font packages (licences in LICENSES/).
//
//   auto regular = font_assets::inter_regular();            // OpenType bytes, program lifetime
//   auto brush = font_assets::studio_face("brush");         // empty for a name not listed
//   std::optional<std::vector<std::uint8_t>> cjk =
//       font_assets::decompress_brotli(font_assets::builtin_cjk_compressed());
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace font_assets {

// Inter statics standing in for the variable UI font at "wght" 400, 500 and 600.
std::span<const std::uint8_t> inter_regular();
std::span<const std::uint8_t> inter_medium();
std::span<const std::uint8_t> inter_semibold();

// The studio display faces by family name. The four CJK faces hold exactly their label
// characters plus the space.
inline constexpr std::array<std::string_view, 8> kStudioFaces = {"barlow", "serif", "script", "digital",
                                                                 "brush", "stamp", "engraved", "block"};
std::span<const std::uint8_t> studio_face(std::string_view family);

// Noto Sans CJK SC Regular, whole, Brotli-compressed.
std::span<const std::uint8_t> builtin_cjk_compressed();

// Largest output decompress_brotli produces: the built-in CJK font is about 16 MB, so a file that
// claims more is damaged or hostile.
inline constexpr std::size_t kMaxDecompressedBytes = std::size_t{64} << 20;

// Decompresses a Brotli stream; nothing when it is damaged, truncated, followed by stray bytes or
// larger than `max_bytes`.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> compressed,
                                                           std::size_t max_bytes = kMaxDecompressedBytes);

}  // namespace font_assets
