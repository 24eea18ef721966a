// Build-time helpers that make the player's packed SoundFont banks: choosing presets out of a
// large General MIDI SoundFont, renumbering them, and packing the result in the format of
// synth/packed_bank_format.hpp (a header, the zlib-compressed SoundFont structure and the samples
// as a mono 16-bit FLAC stream). Tests use the same helpers to craft damaged packed files.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "support/error.hpp"
#include "synth/packed_bank_format.hpp"
#include "synth/sf2_file.hpp"

namespace tools {

// A generator value added to every zone of a selected preset (a tone variant of the original).
struct GeneratorOffset {
    std::uint16_t kind = 0;
    std::int16_t amount = 0;
};

struct PresetPick {
    std::uint16_t source_bank = 0;
    std::uint16_t source_program = 0;
    std::uint16_t program = 0;  // number in the new bank
    std::string name;
    std::vector<GeneratorOffset> offsets;
};

struct BankRecipe {
    std::string name;                // "Guitar", "Bass", "Drums"
    std::uint16_t bank_number = 0;   // MIDI bank of every preset in the new file
    std::vector<PresetPick> picks;
};

// Initial attenuation added to every preset of a shipped bank, in generator units (centibels
// before the synthesizer's 0.4 attenuation scale, as FluidSynth plays them): one velocity-100
// note at the player's fixed part level must stay below its soft-clip knee.
inline constexpr std::int16_t kGuitarBankAttenuation = 40;
inline constexpr std::int16_t kBassBankAttenuation = 225;
inline constexpr std::int16_t kDrumBankAttenuation = 275;

// The three banks the player ships, made from the Fluid R3 General MIDI SoundFont.
std::vector<BankRecipe> player_bank_recipes();

enum class SubsetErrorKind { MissingSourcePreset };

// "the source has no preset 0:27 for Guitar program 0"
struct SubsetError {
    SubsetErrorKind kind = SubsetErrorKind::MissingSourcePreset;
    std::string message;
    bool operator==(const SubsetError&) const = default;
};

// A new SoundFont holding only the picked presets and the instruments and samples they use.
std::expected<synth::Sf2File, SubsetError> subset_soundfont(const synth::Sf2File& source,
                                                            const BankRecipe& recipe);

// FLAC stream of interleaved 16-bit samples (channels 1 or 2; bits_per_sample 16 or 24 is what
// the stream header declares, the values are taken as they are).
std::vector<std::uint8_t> encode_flac(std::span<const std::int32_t> interleaved, unsigned channels,
                                      unsigned bits_per_sample);

// Assembles a packed file from its parts as they are, without checking them.
std::vector<std::uint8_t> assemble_packed(const synth::PackedBankHeader& header,
                                          std::span<const std::uint8_t> metadata,
                                          std::span<const std::uint8_t> flac);

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes);

// Packs a SoundFont whose sample data starts at sample_offset and is sample_bytes long.
std::vector<std::uint8_t> pack_soundfont(std::span<const std::uint8_t> soundfont,
                                         std::uint32_t sample_offset, std::uint32_t sample_bytes);

}  // namespace tools
