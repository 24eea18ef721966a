#include "vst3_host/bundle/shared_module.hpp"

#include <mutex>
#include <stdexcept>

#include "platform/dynamic_library.hpp"
#include "support/internal_error.hpp"
#include "vst3_abi/module_exports.hpp"
#include "vst3_host/bundle/bundle_paths.hpp"

namespace vst3_host {
namespace fs = std::filesystem;

namespace {

struct ProcessModules {
    // Held while a module is opened and entered and while one is torn down, so one module's
    // ModuleEntry never overlaps another module's ModuleExit or unload. The entry and exit
    // calls stay inside it on purpose: an exit run outside would race a load of the same file,
    // and an exit that waited for a loading thread to finish would deadlock against it.
    // It guards no data, so nothing can leave it half-changed: a plain mutex.
    std::mutex load_lock;
    // Lock order: load_lock, then cache_mutex. Never held across a plug-in call.
    support::PoisonableMutex cache_mutex;
    std::unordered_map<fs::path, std::weak_ptr<const LoadedModule>, PathHash> cache;
};

// Never destroyed: a module a static object still holds may be released after main returns.
ProcessModules& process_modules() {
    static ProcessModules* modules = new ProcessModules;
    return *modules;
}

SharedModule find_live(ProcessModules& modules, const fs::path& key) {
    auto guard = modules.cache_mutex.lock();
    if (!guard) return nullptr;
    const auto it = modules.cache.find(key);
    return it == modules.cache.end() ? nullptr : it->second.lock();
}

void call_module_exit(const platform::Library& library) {
    if (auto exit = reinterpret_cast<vst3_abi::ModuleExitFunction>(
            library.symbol(vst3_abi::kModuleExitName)))
        exit();
}

template <typename Lock>
void poison(Lock& mutex) {
    try {
        auto guard = mutex.lock();
        throw std::runtime_error("poisoning a lock for a test");
    } catch (const std::runtime_error&) {
    }
}

}  // namespace

LoadedModule::LoadedModule(fs::path module_path, fs::path registry_key,
                           vst3_abi::IPluginFactory* factory,
                           std::unique_ptr<platform::Library> library, bool entered)
    : module_path_(std::move(module_path)),
      registry_key_(std::move(registry_key)),
      factory_(factory),
      library_(std::move(library)),
      entered_(entered) {}

LoadedModule::~LoadedModule() {
    auto& modules = process_modules();
    std::lock_guard load(modules.load_lock);
    if (factory_ != nullptr) factory_->release();
    factory_ = nullptr;
    if (entered_) call_module_exit(*library_);
    library_->close();
    if (auto guard = modules.cache_mutex.lock()) {
        const auto it = modules.cache.find(registry_key_);
        if (it != modules.cache.end() && it->second.expired()) modules.cache.erase(it);
    }
}

vst3_abi::IPluginFactory& LoadedModule::factory() const {
    if (factory_ == nullptr)
        throw support::InternalError("SharedModule factory stays alive until Drop");
    return *factory_;
}

fs::path module_registry_key(const fs::path& module_path) {
    if (auto canonical = platform::canonical_path(module_path)) return std::move(*canonical);
    return module_path;
}

std::expected<SharedModule, HostError> load_module(const fs::path& module_path) {
    auto& modules = process_modules();
    fs::path key = module_registry_key(module_path);
    if (auto live = find_live(modules, key)) return live;

    std::lock_guard load(modules.load_lock);
    if (auto live = find_live(modules, key)) return live;

    auto opened = platform::Library::open(module_path);
    if (!opened) return std::unexpected(HostError::library_load(module_path, opened.error()));
    auto library = std::make_unique<platform::Library>(std::move(*opened));

    bool entered = false;
    if (auto entry = reinterpret_cast<vst3_abi::ModuleEntryFunction>(
            library->symbol(vst3_abi::kModuleEntryName))) {
        if (!entry(library->native()))
            return std::unexpected(HostError::library_load(module_path, kModuleEntryFalseReason));
        entered = true;
    }

    auto get_factory = reinterpret_cast<vst3_abi::GetPluginFactoryFunction>(
        library->symbol(vst3_abi::kGetPluginFactoryName));
    vst3_abi::IPluginFactory* factory = get_factory ? get_factory() : nullptr;
    if (factory == nullptr) {
        if (entered) call_module_exit(*library);
        return std::unexpected(HostError::missing_factory(module_path));
    }

    SharedModule module(
        new LoadedModule(module_path, key, factory, std::move(library), entered));
    if (auto guard = modules.cache_mutex.lock()) modules.cache[std::move(key)] = module;
    return module;
}

std::expected<ModuleHandle, HostError> load_module_handle(const fs::path& module_path) {
    auto module = load_module(module_path);
    if (!module) return std::unexpected(std::move(module.error()));
    return std::make_shared<const ModuleLease>(ModuleLease{std::move(*module)});
}

namespace {

// The registry's live handle for a key, or null. The registry's lock is held.
ModuleHandle live_handle(const std::unordered_map<fs::path, std::weak_ptr<const ModuleLease>, PathHash>& handles,
                         const fs::path& key) {
    const auto it = handles.find(key);
    return it == handles.end() ? nullptr : it->second.lock();
}

}  // namespace

ModuleHandle ModuleRegistry::live_handle_for_resolved(const fs::path& bundle_path) {
    auto guard = mutex_.lock();
    if (!guard) return nullptr;
    const auto memo = bundles_.find(bundle_path.native());
    if (memo == bundles_.end()) return nullptr;
    // The stat is the whole resolution here: the remembered file was found by a stat, and a stat
    // that still finds it is what the resolution tries first (NAME.so inside the bundle; a bundle
    // path that is itself a file has no inside). The same file keeps its canonical key. The stat
    // runs under the lock: it is short and calls no plug-in code.
    const ResolvedBundle& resolved = memo->second;
    if (platform::regular_file_identity(resolved.module_path.c_str()) != resolved.file_id) return nullptr;
    return live_handle(handles_, resolved.key);
}

std::expected<ModuleHandle, HostError> open_shared_module(ModuleRegistry& registry,
                                                          const fs::path& bundle_path) {
    if (auto live = registry.live_handle_for_resolved(bundle_path)) return live;

    auto resolved = resolve_module_file(bundle_path);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    fs::path key = module_registry_key(resolved->path);
    if (auto guard = registry.mutex_.lock()) {
        if (resolved->file_id)
            registry.bundles_[bundle_path.native()] = {resolved->path.native(), *resolved->file_id, key};
        else
            registry.bundles_.erase(bundle_path.native());
        if (auto live = live_handle(registry.handles_, key)) return live;
    }

    // The bundle is resolved again: it may have changed while the registry was asked.
    auto reloaded = resolve_module_path(bundle_path);
    if (!reloaded) return std::unexpected(std::move(reloaded.error()));
    auto handle = load_module_handle(*reloaded);
    if (!handle) return handle;

    auto guard = registry.mutex_.lock();
    if (!guard) return handle;
    auto& slot = registry.handles_[std::move(key)];
    if (auto live = slot.lock()) return live;
    slot = *handle;
    return handle;
}

void poison_module_cache_for_testing() { poison(process_modules().cache_mutex); }
void poison_module_registry_for_testing(ModuleRegistry& registry) { poison(registry.mutex_); }

}  // namespace vst3_host
