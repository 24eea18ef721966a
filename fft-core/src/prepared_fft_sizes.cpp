// Table sizes of a prepared transform, apart from the transform itself so that storage planners
// (and the fuzz build, which cannot compile the vectorised butterflies) can ask for them.
#include <bit>

#include "fft/prepared_fft.hpp"
#include "support/internal_error.hpp"

namespace fft {

FftTableSizes prepared_fft_table_sizes(std::uint64_t n) {
    if (n < 2 || !std::has_single_bit(n)) throw support::InternalError("FFT size must be a power of two >= 2");
    const auto bits = static_cast<unsigned>(std::countr_zero(n));
    if (bits > 32) throw support::InternalError("FFT size must fit the bit-reversal table");
    return {n - 1, n - 1, (n - (std::uint64_t{1} << ((bits + 1) / 2))) / 2};
}

}  // namespace fft
