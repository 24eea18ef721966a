// TestDouble: a VST3 module that plays the plug-in in the host's tests. It does what the
// recorder's switches say and writes every call into the recorder's transcript.
#include <dlfcn.h>

#include <filesystem>

#include "vst3_abi/module_exports.hpp"
#include "vst3_host/test_double/recorder.hpp"

namespace {

namespace recorder = vst3_host::test_double;

// In a probe child nobody sets switches in-process: they come from the bundle's resources.
void load_switches_from_bundle() {
    if (recorder::switches_were_set()) return;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&load_switches_from_bundle), &info) == 0 ||
        info.dli_fname == nullptr)
        return;
    // <bundle>/Contents/x86_64-linux/TestDouble.so -> <bundle>/Contents/Resources/...
    const auto contents = std::filesystem::path(info.dli_fname).parent_path().parent_path();
    const auto file = contents / "Resources" / recorder::kSwitchesFile;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return;
    const std::string problem = recorder::load_switches(file.string());
    if (!problem.empty()) recorder::record("switches refused: " + problem);
}

__attribute__((destructor)) void record_unload() { recorder::record("unload"); }

}  // namespace

TESSALY_VST3_EXPORT bool ModuleEntry(void*) {
    load_switches_from_bundle();
    recorder::record("ModuleEntry");
    return recorder::switches().module_entry_result;
}

TESSALY_VST3_EXPORT bool ModuleExit() {
    recorder::record("ModuleExit");
    return recorder::switches().module_exit_result;
}

TESSALY_VST3_EXPORT vst3_abi::IPluginFactory* GetPluginFactory() {
    recorder::record("GetPluginFactory");
    return nullptr;
}
