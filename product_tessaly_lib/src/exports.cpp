// The three exports of the Tessaly VST3 module. The library keeps no global state of its own:
// every GetPluginFactory call builds a factory, and the host's last release frees it.
#include "player_kit/app/product_identity.hpp"
#include "player_kit/vst/plugin_factory.hpp"
#include "vst3_abi/module_exports.hpp"

namespace {

player_kit::ProductIdentity tessaly_identity() { return {"Tessaly", "TS\u201301", 0x4AA9FD}; }

}  // namespace

TESSALY_VST3_EXPORT bool ModuleEntry(void*) { return true; }

TESSALY_VST3_EXPORT bool ModuleExit() { return true; }

TESSALY_VST3_EXPORT vst3_abi::IPluginFactory* GetPluginFactory() {
    try {
        return player_kit::vst::get_plugin_factory(tessaly_identity());
    } catch (...) {
        return nullptr;
    }
}
