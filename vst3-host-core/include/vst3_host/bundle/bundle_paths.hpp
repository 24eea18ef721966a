// Where VST3 bundles live on Linux, which entries of those folders are bundles, which file of a
// bundle is its module, and the maker's product id a bundle may carry. Everything here only
// reads the file system and keeps no state.
//
//   NAME.vst3/Contents/x86_64-linux/NAME.so       the module of a bundle folder
//   NAME.vst3/Contents/Resources/build.json       {"schema":"morvek.vst3-bundle.v1","product":...}
//
//   std::vector<std::filesystem::path> candidates;
//   for (const auto& root : default_vst3_roots()) walk_bundle_folder(root, 0, candidates);
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

// Folders deeper than this below a search root are not walked, so bundles are found down to
// five levels below it (and a link loop ends).
inline constexpr std::size_t kMaxWalkDepth = 4;
inline constexpr std::string_view kBundleArchFolder = "x86_64-linux";
inline constexpr std::string_view kBundleSchema = "morvek.vst3-bundle.v1";
// A build file larger than this is no build file of ours; it is not read.
inline constexpr std::size_t kMaxBuildFileBytes = 64 * 1024;

// $HOME/.vst3 (when HOME is set and not empty), /usr/lib/vst3, /usr/local/lib/vst3, and the
// program's folder + "plugins" where our own bundles live. Existence is not tested.
std::vector<std::filesystem::path> default_vst3_roots();

// <program folder>/plugins/<name>.vst3; none when the program's folder is unknown.
std::optional<std::filesystem::path> exe_plugin_bundle_path(std::string_view bundle_name);

// The part of the file name after its last dot; none for a name without one, a name whose only
// dot leads it, and an extension that is not UTF-8.
std::optional<std::string> file_extension(const std::filesystem::path& path);
// True when the path's extension equals `extension` ignoring ASCII case.
bool has_extension(const std::filesystem::path& path, std::string_view extension);

// Appends the bundle candidates under `path`: bundle folders (extension "vst3") down to
// kMaxWalkDepth + 1 levels, never looking inside one, and loose modules ("vst3" or "so" files)
// directly in the root. Call with depth 0 for a root. Unreadable entries are passed over.
void walk_bundle_folder(const std::filesystem::path& path, std::size_t depth,
                        std::vector<std::filesystem::path>& candidates);

// The module file of a bundle: a file is its own module; a bundle folder's module is
// Contents/x86_64-linux/<stem>.so, else the first ".so" file listed there. BundleNotFound when
// there is none. The path is joined, not canonicalised.
std::expected<std::filesystem::path, HostError> resolve_module_path(
    const std::filesystem::path& bundle_path);

// A module file's device and inode.
struct ModuleFileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const ModuleFileId&) const = default;
};

// resolve_module_path with the module file's identity, which the same stat that found the file
// gives (none when a later check found it).
struct ResolvedModule {
    std::filesystem::path path;
    std::optional<ModuleFileId> file_id;
};
std::expected<ResolvedModule, HostError> resolve_module_file(const std::filesystem::path& bundle_path);

// The "product" of the bundle's build file when its "schema" is kBundleSchema; none for every
// other shape, a missing, unreadable or oversized file, or text that is not strict JSON.
std::optional<std::string> read_bundle_product_id(const std::filesystem::path& bundle_path);

}  // namespace vst3_host
