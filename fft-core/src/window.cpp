#include "fft/window.hpp"

#include <cmath>
#include <numbers>

namespace fft {

void hann_window(std::uint64_t n, std::uint64_t first, std::span<float> out) {
    if (n == 0) return;
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
    for (std::size_t j = 0; j < out.size(); ++j) {
        // The index is reduced modulo n so that a slice past the end wraps like the periodic window.
        const auto i = static_cast<double>((first + j) % n);
        out[j] = static_cast<float>(0.5 - 0.5 * std::cos(step * i));
    }
}

}  // namespace fft
