// How the modules read their controls: by id through `control_value`, then clamped again to the
// range the module works with. A NaN (which a sanitised rack state never holds, but a caller
// could pass) falls back to the catalogue default so it never reaches a coefficient.
#pragma once

#include <algorithm>
#include <cmath>
#include <string_view>

#include "rack/catalogue.hpp"

namespace rack::detail {

// The value as `control_value` reads it, with a NaN replaced by the catalogue default.
inline float read_number(const ModuleValues& values, const RackModuleSpec& row, std::string_view id) {
    const float v = control_value(values, row, id);
    if (!std::isnan(v)) return v;
    const ControlSpec* control = find_control(row, id);
    return control != nullptr ? control->default_value : 0.0f;
}

inline float read_clamped(const ModuleValues& values, const RackModuleSpec& row, std::string_view id, float lo,
                          float hi) {
    return std::clamp(read_number(values, row, id), lo, hi);
}

}  // namespace rack::detail
