// The packed SoundFont library: the player's built-in instrument recordings.
//
//   auto bank = player::library::get_packed_bank(2);   // Guitar; loaded once per process
//   if (!bank) show(bank.error().message);             // the text to show
//
// A packed bank (synth/packed_bank_format.hpp) is a 24-byte little-endian header, the SoundFont
// without its sample data as a zlib stream, and the 16-bit sample data as a mono FLAC stream.
// Reading one rebuilds the exact SoundFont bytes and checks the SHA-256 digests of both the
// packed file and the result.
// All three banks are built from Debian's Fluid R3 GM SoundFont at build time and compiled into
// the program, so nothing is looked up on disk at run time.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/library/packed_error.hpp"
#include "synth/soundfont_bank.hpp"

namespace player::library {

using SharedBank = std::shared_ptr<const synth::SoundFontBank>;

inline constexpr std::size_t kPackedBankCount = 3;  // 0 Bass, 1 Drums, 2 Guitar
inline constexpr std::uint32_t kMaxPackedBytes = 67108864;  // 64 MiB, for both forms

// What a packed bank must be, and what its SoundFont must hold.
struct PackedBankSpec {
    std::string_view name;            // used in messages: "Bass", "Drums", "Guitar"
    bool supplied = true;             // false: the program has no recordings for this bank
    std::uint16_t midi_bank = 0;      // bank of the required presets
    std::uint16_t program_count = 0;  // programs 0..program_count-1 are required
    bool check_packed_size = false;   // the guitar bank's first check
    std::size_t packed_size = 0;
    std::uint32_t decoded_size = 0;
    std::string_view packed_digest;     // 64 lower-case hex digits
    std::string_view soundfont_digest;
};

// The compiled-in bank of an index (0..2).
const PackedBankSpec& packed_bank_spec(std::size_t index);
std::span<const std::uint8_t> compiled_packed_bank(std::size_t index);

// The shared bank of an index, or the error its one load produced. The first caller loads it;
// callers arriving meanwhile wait; the result never changes afterwards.
std::expected<SharedBank, PackedBankError> get_packed_bank(std::size_t index);

// The one load of a bank: "Recordings unavailable for <name>" when it is not supplied, else
// check_packed_bank.
std::expected<SharedBank, PackedBankError> load_packed_bank(const PackedBankSpec& spec,
                                                            std::span<const std::uint8_t> packed);

// Checks a packed file against a bank's expectations, rebuilds and loads it, and checks that the
// required presets are present.
std::expected<SharedBank, PackedBankError> check_packed_bank(const PackedBankSpec& spec,
                                                             std::span<const std::uint8_t> packed);
std::expected<SharedBank, PackedBankError> check_offline_bank(std::size_t index,
                                                              std::span<const std::uint8_t> packed);

// Rebuilds the SoundFont bytes of a packed file.
std::expected<std::vector<std::uint8_t>, PackedBankError> read_packed_soundfont(
    std::span<const std::uint8_t> packed, std::string_view expected_packed_digest,
    std::uint32_t expected_decoded_size, std::string_view expected_soundfont_digest);

// Appends the samples of a mono 16-bit FLAC stream to output as 16-bit little-endian values; the
// output must end exactly at target bytes.
std::expected<void, PackedBankError> decode_packed_samples(std::span<const std::uint8_t> flac,
                                                           std::vector<std::uint8_t>& output,
                                                           std::size_t target);

}  // namespace player::library
