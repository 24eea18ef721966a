// The plug-in's state: one length-prefixed chunk holding the performance document.
#include "player_kit/vst/plugin_instance.hpp"

namespace player_kit::vst {

using namespace vst3_abi;

tresult PluginInstance::getState(IBStream* stream) noexcept {
    return guard_result(probe_, "getState", [&] { return save_plugin_state(stream); });
}

tresult PluginInstance::setState(IBStream* stream) noexcept {
    return guard_result(probe_, "setState", [&] { return restore_plugin_state(stream); });
}

tresult PluginInstance::setComponentState(IBStream* stream) noexcept {
    return guard_result(probe_, "setComponentState", [&] { return restore_plugin_state(stream); });
}

tresult PluginInstance::save_plugin_state(IBStream*) { return kNotImplemented; }

tresult PluginInstance::restore_plugin_state(IBStream*) { return kNotImplemented; }

}  // namespace player_kit::vst
