/*
 * Builds the shared tanh table once, on the first call.
 */
#include "fast_math.hpp"

namespace rack::detail {

const CubicPieces& tanh_pieces() {
    static const CubicPieces pieces(-12, 16, [](long double a) { return std::tanh(a); });
    return pieces;
}

}  // namespace rack::detail
