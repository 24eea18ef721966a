// Loading VST3 modules: each module file is loaded once however many users it has, and unloaded
// when the last one lets go, in the order the module contract asks: the factory is released,
// then ModuleExit runs, then the library is closed.
//
//   ModuleRegistry registry;                        // the owner's cache of live handles
//   auto handle = open_shared_module(registry, "/usr/lib/vst3/Synth.vst3");
//   if (!handle) return std::unexpected(handle.error());
//   vst3_abi::IPluginFactory& factory = (*handle)->module->factory();
//
// Two caches share a loaded module: one per process from registry key to SharedModule, and a
// ModuleRegistry per owner from key to ModuleHandle. Both hold weak references only, so they
// never keep a module alive. A poisoned cache only stops caching; loading still works.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "support/poisonable_mutex.hpp"
#include "vst3_abi/plugin_factory.hpp"
#include "vst3_host/bundle/bundle_paths.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

namespace platform {
class Library;
}

// One loaded module file. Made only by load_module; its destructor runs the end sequence.
class LoadedModule {
public:
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // The path passed to load_module: what is loaded and what messages show.
    const std::filesystem::path& module_path() const { return module_path_; }
    // The canonical path the process-wide cache files it under.
    const std::filesystem::path& registry_key() const { return registry_key_; }
    // The module's factory, alive as long as this module is.
    vst3_abi::IPluginFactory& factory() const;
    // True when ModuleEntry ran and agreed, so ModuleExit runs at the end.
    bool entered() const { return entered_; }

private:
    friend std::expected<std::shared_ptr<const LoadedModule>, HostError> load_module(
        const std::filesystem::path& module_path);
    LoadedModule(std::filesystem::path module_path, std::filesystem::path registry_key,
                 vst3_abi::IPluginFactory* factory, std::unique_ptr<platform::Library> library,
                 bool entered);

    std::filesystem::path module_path_;
    std::filesystem::path registry_key_;
    vst3_abi::IPluginFactory* factory_;  // one reference, released at the end
    std::unique_ptr<platform::Library> library_;
    bool entered_;
};

using SharedModule = std::shared_ptr<const LoadedModule>;

// What the rest of the host holds: one strong reference to a module, cheap to copy.
struct ModuleLease {
    SharedModule module;
};
using ModuleHandle = std::shared_ptr<const ModuleLease>;

struct PathHash {
    std::size_t operator()(const std::filesystem::path& path) const {
        return std::filesystem::hash_value(path);
    }
};

// A per-owner cache of live module handles (the player engine keeps one for its insert).
class ModuleRegistry {
public:
    ModuleRegistry() = default;
    ModuleRegistry(const ModuleRegistry&) = delete;
    ModuleRegistry& operator=(const ModuleRegistry&) = delete;

private:
    friend std::expected<ModuleHandle, HostError> open_shared_module(
        ModuleRegistry& registry, const std::filesystem::path& bundle_path);
    friend void poison_module_registry_for_testing(ModuleRegistry& registry);

    // The live handle of a bundle path resolved before, when one stat shows it still resolves to
    // the same module file; null otherwise (and when the registry is poisoned).
    ModuleHandle live_handle_for_resolved(const std::filesystem::path& bundle_path);

    // What a bundle path resolved to last time: its module file, that file's identity and the
    // module's registry key. While one stat of the module path still finds that file (same
    // device and inode), the bundle resolves to the same module under the same key, so neither
    // the path joins of the resolution nor the readlink per component of canonicalising are
    // repeated. Kept only for module files the resolution found with a stat, never for ones a
    // listing found, where another file may come first next time.
    struct ResolvedBundle {
        std::string module_path;
        ModuleFileId file_id;
        std::filesystem::path key;
    };

    support::PoisonableMutex mutex_;
    std::unordered_map<std::filesystem::path, std::weak_ptr<const ModuleLease>, PathHash> handles_;
    // Keyed by the bundle path's bytes as given: a path written another way is only a miss.
    std::unordered_map<std::string, ResolvedBundle> bundles_;
};

// The path's canonical form, or the path as passed when it cannot be canonicalised.
std::filesystem::path module_registry_key(const std::filesystem::path& module_path);

// Loads the module file, or shares the live one with the same registry key. LibraryLoad when
// dlopen fails or ModuleEntry answers false, MissingFactory when GetPluginFactory is missing
// or gives null; the library is closed again before either returns.
std::expected<SharedModule, HostError> load_module(const std::filesystem::path& module_path);

// A bundle folder or module file turned into a live handle, shared through the registry.
std::expected<ModuleHandle, HostError> open_shared_module(
    ModuleRegistry& registry, const std::filesystem::path& bundle_path);

// load_module in a fresh handle, without a registry.
std::expected<ModuleHandle, HostError> load_module_handle(const std::filesystem::path& module_path);

// Poison the caches as a failing holder would; for the tests of a poisoned cache only.
void poison_module_cache_for_testing();
void poison_module_registry_for_testing(ModuleRegistry& registry);

}  // namespace vst3_host
