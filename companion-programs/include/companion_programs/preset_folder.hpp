// Where each companion product keeps its preset files, and the bounded walk over that folder.
// A walk never writes and reports nothing: whatever cannot be read is skipped. Files are known
// by the SHA-256 digest of their bytes, so of several copies only the first in name order counts
// and a renamed file keeps its program.
//
//   std::atomic<bool> cancel{false};
//   auto entries = list_companion_programs(CompanionProduct::Pelmora, cancel);  // 48 factory first
//   auto bytes = find_preset_by_digest(CompanionProduct::Pelmora, user_ref.digest);
//
// Bounds of one walk: the first 8192 directory entries, the first 4096 candidate files in name
// order, 128 MiB read in all, 512 KiB per guitar or bass preset and 32 MiB per Sorvane preset.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion_programs/program_ref.hpp"
#include "support/json/record.hpp"

namespace companion_programs {

// 0 Pelmora (the guitar rack), 1 Brandeck (the bass rack), 2 Sorvane. Other values have no
// location.
enum class CompanionProduct : std::uint8_t { Pelmora = 0, Brandeck = 1, Sorvane = 2 };

using PresetDigest = std::array<std::uint8_t, 32>;

struct ProgramEntry {
    std::string label;
    ProgramRef ref;
    bool operator==(const ProgramEntry&) const = default;
};

struct PresetLocation {
    std::filesystem::path folder;
    std::string_view extension;  // lower case, with its leading dot
    bool operator==(const PresetLocation&) const = default;
};

inline constexpr std::size_t kMaxFolderEntries = 8192;
inline constexpr std::size_t kMaxPresetFiles = 4096;
inline constexpr std::uint64_t kWalkByteBudget = 134'217'728;
inline constexpr std::size_t kMaxPresetNameBytes = 256;

// Pelmora and Brandeck: $PELMORA_DATA_HOME / $BRANDECK_DATA_HOME when absolute, else the user
// data folder, then "Morvek Software"/<product>/"presets". Sorvane: the user data folder, then
// "Sorvane"/"data"/"presets". None without a user data folder, or for an unknown product.
std::optional<PresetLocation> companion_preset_location(CompanionProduct product);

// The largest file the product's walk reads; 0 for an unknown product.
std::uint64_t largest_preset_file(CompanionProduct product);

// The 48 factory programs for Pelmora, in menu order; empty for every other product.
std::vector<ProgramEntry> factory_program_names(CompanionProduct product);

// Pelmora only: the document's name when it parses and converts; none otherwise.
std::optional<std::string> read_preset_document_name(CompanionProduct product, std::string_view bytes);

// Appends one entry per accepted file (label = document name, ref = the file's digest). Reads
// `cancel` once per file, after the file was read and hashed; entries found so far stay.
// Brandeck and Sorvane files never yield an entry, so their folders are not even walked.
void list_preset_folder(CompanionProduct product, const std::atomic<bool>& cancel,
                        std::vector<ProgramEntry>& entries);

// The bytes of the first file (in name order) whose digest is `wanted`.
std::optional<std::string> find_preset_by_digest(CompanionProduct product, const PresetDigest& wanted);

// The factory entries, then the user entries of the listing walk.
std::vector<ProgramEntry> list_companion_programs(CompanionProduct product, const std::atomic<bool>& cancel);

namespace detail {
// The listing walk with a call after each file is read and hashed, just before `cancel` is
// read, so tests can stop a walk at a known file.
void list_preset_folder_observed(CompanionProduct product, const std::atomic<bool>& cancel,
                                 std::vector<ProgramEntry>& entries,
                                 support::json::FunctionRef<void()> after_file_hashed);
}  // namespace detail

}  // namespace companion_programs
