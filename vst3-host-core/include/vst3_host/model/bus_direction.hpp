// The direction of a plug-in bus, with the values of the VST3 bus direction.
#pragma once

#include <cstdint>
#include <string_view>

namespace vst3_host {

enum class BusDirection : std::uint8_t { Input = 0, Output = 1 };

// "Input" or "Output", as messages show a direction.
constexpr std::string_view bus_direction_text(BusDirection direction) {
    return direction == BusDirection::Input ? "Input" : "Output";
}

}  // namespace vst3_host
