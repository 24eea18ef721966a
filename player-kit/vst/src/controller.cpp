// The Volume parameter and the component handler.
#include "player_kit/vst/plugin_instance.hpp"

namespace player_kit::vst {

using namespace vst3_abi;

std::int32_t PluginInstance::getParameterCount() noexcept { return 0; }

tresult PluginInstance::getParameterInfo(std::int32_t, ParameterInfo*) noexcept { return kNotImplemented; }

tresult PluginInstance::getParamStringByValue(std::uint32_t, double, String128) noexcept { return kNotImplemented; }

tresult PluginInstance::getParamValueByString(std::uint32_t, const TChar*, double*) noexcept {
    return kNotImplemented;
}

double PluginInstance::normalizedParamToPlain(std::uint32_t, double) noexcept { return 0.0; }

double PluginInstance::plainParamToNormalized(std::uint32_t, double) noexcept { return 0.0; }

double PluginInstance::getParamNormalized(std::uint32_t) noexcept { return 0.0; }

tresult PluginInstance::setParamNormalized(std::uint32_t, double) noexcept { return kNotImplemented; }

tresult PluginInstance::setComponentHandler(IComponentHandler* handler) noexcept {
    return guard_result(probe_, "setComponentHandler", [&] { return store_component_handler(*link_, handler); });
}

}  // namespace player_kit::vst
