#include "vst3_host/bundle/bundle_paths.hpp"

#include <fstream>
#include <system_error>

#include "platform/directory_listing.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/known_folders.hpp"
#include "support/ascii.hpp"
#include "support/json/record.hpp"
#include "utf_text.hpp"

namespace vst3_host {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBundleExtension = "vst3";
constexpr std::string_view kModuleExtension = "so";

bool is_bundle_folder(const fs::path& path, fs::file_type type) {
    return type == fs::file_type::directory && has_extension(path, kBundleExtension);
}

bool is_loose_module(const fs::path& path, fs::file_type type) {
    return type == fs::file_type::regular &&
           (has_extension(path, kBundleExtension) || has_extension(path, kModuleExtension));
}

// A listed entry's type with links followed; unknown when it cannot be read. The entry's own
// is_directory and is_regular_file answer from the type the listing gave and stat only links
// (and entries a file system leaves untyped), where status() would stat every entry.
fs::file_type listed_type(const fs::directory_entry& entry) {
    std::error_code error;
    if (entry.is_directory(error)) return fs::file_type::directory;
    if (!error && entry.is_regular_file(error)) return fs::file_type::regular;
    return fs::file_type::unknown;
}

// The first module file in the folder's listing order.
std::optional<fs::path> first_listed_module(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        if (listed_type(*it) == fs::file_type::regular && has_extension(it->path(), kModuleExtension))
            return it->path();
    return std::nullopt;
}

// The listing of a folder already known to be one to walk: no bundle, no deeper than the limit.
void walk_listing(const platform::Folder& folder, const fs::path& path, std::size_t depth,
                  std::vector<fs::path>& candidates) {
    folder.list([&](std::string_view name, fs::file_type type) {
        fs::path child = path / name;
        if (is_bundle_folder(child, type)) {
            candidates.push_back(std::move(child));
        } else if (type == fs::file_type::directory) {
            if (depth < kMaxWalkDepth) walk_listing(platform::Folder(folder, name), child, depth + 1, candidates);
        } else if (depth == 0 && is_loose_module(child, type)) {
            candidates.push_back(std::move(child));
        }
    });
}

}  // namespace

std::vector<fs::path> default_vst3_roots() {
    std::vector<fs::path> roots;
    if (const auto home = platform::home_folder()) roots.push_back(*home / ".vst3");
    roots.emplace_back("/usr/lib/vst3");
    roots.emplace_back("/usr/local/lib/vst3");
    if (const auto program = platform::program_folder()) roots.push_back(*program / "plugins");
    return roots;
}

std::optional<fs::path> exe_plugin_bundle_path(std::string_view bundle_name) {
    const auto program = platform::program_folder();
    if (!program) return std::nullopt;
    return *program / "plugins" / (std::string(bundle_name) + ".vst3");
}

std::optional<std::string> file_extension(const fs::path& path) {
    const std::string name = path.filename().native();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string extension = name.substr(dot + 1);
    if (!is_valid_utf8(extension)) return std::nullopt;
    return extension;
}

bool has_extension(const fs::path& path, std::string_view extension) {
    const auto found = file_extension(path);
    return found && support::equal_ignoring_ascii_case(*found, extension);
}

void walk_bundle_folder(const fs::path& path, std::size_t depth, std::vector<fs::path>& candidates) {
    if (depth > kMaxWalkDepth) return;
    std::error_code error;
    const fs::file_type type = fs::status(path, error).type();
    if (error) return;
    if (is_bundle_folder(path, type) || is_loose_module(path, type)) {
        candidates.push_back(path);
        return;
    }
    if (type == fs::file_type::directory) walk_listing(platform::Folder(path), path, depth, candidates);
}

std::expected<ResolvedModule, HostError> resolve_module_file(const fs::path& bundle_path) {
    // The usual bundle first, with one stat: when NAME.so is a file under Contents/x86_64-linux,
    // the bundle and its arch folder are folders, so the checks below would find the same file.
    const std::string stem = bundle_path.stem().native();
    const bool stem_usable = !stem.empty() && is_valid_utf8(stem);
    const fs::path arch = bundle_path / "Contents" / kBundleArchFolder;
    const fs::path stem_module = arch / (stem + "." + std::string(kModuleExtension));
    if (stem_usable)
        if (auto id = platform::regular_file_identity(stem_module.c_str())) return ResolvedModule{stem_module, id};

    if (auto id = platform::regular_file_identity(bundle_path.c_str())) return ResolvedModule{bundle_path, id};
    std::error_code error;
    if (fs::is_directory(bundle_path, error)) {
        std::error_code arch_error;
        // NAME.so was not there above, so the first module the listing holds.
        if (fs::is_directory(arch, arch_error))
            if (auto module = first_listed_module(arch)) return ResolvedModule{*module, std::nullopt};
    }
    return std::unexpected(HostError::bundle_not_found(bundle_path));
}

std::expected<fs::path, HostError> resolve_module_path(const fs::path& bundle_path) {
    auto resolved = resolve_module_file(bundle_path);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return std::move(resolved->path);
}

std::optional<std::string> read_bundle_product_id(const fs::path& bundle_path) {
    const fs::path file = bundle_path / "Contents" / "Resources" / "build.json";
    std::error_code error;
    // Only a regular file is opened: a FIFO planted there would block the probe forever.
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kMaxBuildFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || static_cast<std::size_t>(in.gcount()) > kMaxBuildFileBytes) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));

    // Other members are ignored, but the whole text must still be one strict JSON object.
    static constexpr std::string_view kKeys[] = {"schema", "product"};
    static constexpr support::json::RecordShape kShape{"BuildFile", kKeys, 0b11,
                                                       support::json::UnknownKeys::Skip};
    support::json::Reader reader(text);
    std::string schema;
    std::string product;
    if (reader.peek() != support::json::ValueKind::Object) return std::nullopt;
    const bool read = support::json::read_record(reader, kShape, [&](std::size_t field) {
        return reader.read_string(field == 0 ? schema : product);
    });
    if (!read || !reader.finish() || schema != kBundleSchema) return std::nullopt;
    return product;
}

}  // namespace vst3_host
