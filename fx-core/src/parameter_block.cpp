#include "fx/parameter_block.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "fx/graph/descriptors.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

// The longest kind's row count (the pattern delay's 38) with room to spare.
constexpr std::size_t kMaxRows = 40;

// Every kind's ranges, ordered and laid out side by side: a gliding block is sanitised once a
// frame, and plain arrays let that loop run without branches.
struct KindBounds {
    std::array<double, kMaxRows> lo{}, hi{};
    std::size_t rows = 0;
};

std::array<KindBounds, kNodeKindCount> build_bounds() {
    std::array<KindBounds, kNodeKindCount> all{};
    for (std::uint8_t code = 0; code < kNodeKindCount; ++code) {
        const auto rows = catalogue_rows(code);
        if (rows.size() > kMaxRows) throw support::InternalError("parameter rows per kind within the bounds table");
        auto& b = all[code];
        b.rows = rows.size();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            b.lo[i] = std::min(rows[i].min, rows[i].max);
            b.hi[i] = std::max(rows[i].min, rows[i].max);
        }
    }
    return all;
}

const KindBounds& bounds_of(NodeKindCode code) {
    static const std::array<KindBounds, kNodeKindCount> all = build_bounds();
    const auto index = static_cast<std::uint8_t>(code);
    static const KindBounds none{};
    return index < kNodeKindCount ? all[index] : none;
}

}  // namespace

void sanitize_parameters(NodeKindCode code, std::span<const double> in, std::span<const double> previous,
                         std::span<double> out) {
    const KindBounds& b = bounds_of(code);
    for (std::size_t i = 0; i < b.rows; ++i) {
        const double x = in[i];
        // The ordered clamp in two selects: below lo gives lo, above hi gives hi, else x itself.
        double c = x < b.lo[i] ? b.lo[i] : x;
        c = b.hi[i] < c ? b.hi[i] : c;
        out[i] = std::isfinite(x) ? c : previous[i];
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
