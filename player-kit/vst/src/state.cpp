// The state entries: every one of the component and the controller leads to the same save and
// restore of the performance document.
#include "player_kit/vst/plugin_instance.hpp"
#include "player_kit/vst/state_chunk.hpp"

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

tresult PluginInstance::save_plugin_state(IBStream* stream) {
    // The host sees every Volume edit the editor made before it sees the state.
    flush_host_edits(*link_);
    std::optional<std::string> saved;
    if (auto guard = handle_.app->mutex.lock()) saved = handle_.app->callbacks->save_state();
    if (!saved) return kResultFalse;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(saved->data());
    return write_state_chunk(stream, std::span(bytes, saved->size()));
}

tresult PluginInstance::restore_plugin_state(IBStream* stream) {
    const auto payload = read_state_chunk(stream);
    if (!payload) return kInvalidArgument;
    bool accepted = false;
    if (auto guard = handle_.app->mutex.lock()) accepted = handle_.app->callbacks->load_state(*payload);
    return accepted ? kResultOk : kResultFalse;
}

}  // namespace player_kit::vst
