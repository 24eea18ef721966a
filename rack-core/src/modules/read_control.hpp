// How the modules read their controls: by id through `control_value`, then clamped again to the
// range the module works with. A NaN (which a sanitised rack state never holds, but a caller
// could pass) falls back to the catalogue default so it never reaches a coefficient.
#pragma once

#include <algorithm>
#include <cmath>
#include <string_view>

#include "rack/catalogue.hpp"

namespace rack::detail {

inline float read_clamped(const ModuleValues& values, const RackModuleSpec& row, std::string_view id, float lo,
                          float hi) {
    float v = control_value(values, row, id);
    if (std::isnan(v)) {
        const ControlSpec* control = find_control(row, id);
        v = control != nullptr ? control->default_value : lo;
    }
    return std::clamp(v, lo, hi);
}

}  // namespace rack::detail
