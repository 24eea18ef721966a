#include "fx/parameter_block.hpp"

#include <cmath>
#include <string>

#include "dsp/clamp.hpp"
#include "fx/graph/descriptors.hpp"
#include "support/internal_error.hpp"

namespace fx {

void sanitize_parameters(NodeKindCode code, std::span<const double> in, std::span<const double> previous,
                         std::span<double> out) {
    const auto rows = catalogue_rows(static_cast<std::uint8_t>(code));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out[i] = std::isfinite(in[i]) ? dsp::clamp_ordered(in[i], rows[i].min, rows[i].max) : previous[i];
    }
}

void default_parameters(NodeKindCode code, std::span<double> out) {
    const auto rows = catalogue_rows(static_cast<std::uint8_t>(code));
    for (std::size_t i = 0; i < rows.size(); ++i) out[i] = rows[i].default_value;
}

void require_parameter_count(NodeKindCode code, std::size_t count, std::size_t values, std::string_view shape) {
    const auto rows = catalogue_rows(static_cast<std::uint8_t>(code));
    if (rows.size() != count || values != count) throw support::InternalError(std::string(shape) + " descriptor shape");
}

}  // namespace fx
