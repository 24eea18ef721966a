// The value block a studio engine is built and configured from: the node kind's parameters in
// descriptor order. Construction checks the length (a wrong one is a broken invariant, thrown
// there and never on the audio thread); configuration takes a fixed-size array, so its length
// cannot be wrong. Values are held inside their descriptor ranges and a non-finite value keeps
// the previous one (the descriptor default at construction), so a direct caller can never push
// a delay past its ring or an index past its table.
//
//   auto block = fx::initial_parameter_block<16>(fx::NodeKindCode::Expander, values, "expander");
//   block = fx::sanitize_parameter_block(fx::NodeKindCode::Expander, incoming, block);
#pragma once

#include <array>
#include <cstddef>
#include <emmintrin.h>
#include <span>
#include <string_view>

#include "fx/graph/node_kind.hpp"

namespace fx {

template <std::size_t N>
using ParameterBlock = std::array<double, N>;

// out[i] = in[i] clamped to row i's range, or previous[i] when in[i] is not finite. `out` may be
// `previous` (a block sanitised in place).
void sanitize_parameters(NodeKindCode code, std::span<const double> in, std::span<const double> previous,
                         std::span<double> out);
// The descriptor defaults of the kind.
void default_parameters(NodeKindCode code, std::span<double> out);
// Throws support::InternalError("<shape> descriptor shape") unless the kind has `count` rows
// and `values` holds exactly `count` values.
void require_parameter_count(NodeKindCode code, std::size_t count, std::size_t values, std::string_view shape);

// a == b (every value equal: a NaN never is, -0 equals +0), two values a step without an early
// exit: the configure entry points ask this of an unchanged block every frame.
template <std::size_t N>
inline bool same_parameter_block(const ParameterBlock<N>& a, const ParameterBlock<N>& b) {
    __m128d equal = _mm_castsi128_pd(_mm_set1_epi32(-1));
    std::size_t i = 0;
    for (; i + 2 <= N; i += 2) equal = _mm_and_pd(equal, _mm_cmpeq_pd(_mm_loadu_pd(&a[i]), _mm_loadu_pd(&b[i])));
    const bool pairs = _mm_movemask_pd(equal) == 3;
    if constexpr (N % 2 == 1) return pairs && a[N - 1] == b[N - 1];
    return pairs;
}

template <std::size_t N>
ParameterBlock<N> sanitize_parameter_block(NodeKindCode code, const ParameterBlock<N>& in,
                                           const ParameterBlock<N>& previous) {
    ParameterBlock<N> out;
    sanitize_parameters(code, in, previous, out);
    return out;
}

template <std::size_t N>
ParameterBlock<N> initial_parameter_block(NodeKindCode code, std::span<const double> values, std::string_view shape) {
    require_parameter_count(code, N, values.size(), shape);
    ParameterBlock<N> defaults;
    default_parameters(code, defaults);
    ParameterBlock<N> out;
    sanitize_parameters(code, values, defaults, out);
    return out;
}

}  // namespace fx
