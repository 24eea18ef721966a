#include "fx/parameter_block.hpp"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>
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
    // Two values a step, each lane the scalar form's selects: max(lo, x) is "x < lo ? lo : x" and
    // min(hi, c) is "hi < c ? hi : c", NaN and signed zeros included. Every element is read from
    // `in` and `previous` before its `out` is written, so `out` may be `previous`.
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
    std::size_t i = 0;
    for (; i + 2 <= b.rows; i += 2) {
        const __m128d x = _mm_loadu_pd(&in[i]);
        const __m128d c = _mm_min_pd(_mm_loadu_pd(&b.hi[i]), _mm_max_pd(_mm_loadu_pd(&b.lo[i]), x));
        const __m128d finite = _mm_cmple_pd(_mm_and_pd(x, magnitude), largest);
        _mm_storeu_pd(&out[i], _mm_or_pd(_mm_and_pd(finite, c), _mm_andnot_pd(finite, _mm_loadu_pd(&previous[i]))));
    }
    for (; i < b.rows; ++i) {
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
