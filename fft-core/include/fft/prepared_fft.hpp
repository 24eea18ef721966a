// Prepared radix-2 complex FFT on split real/imaginary 32-bit buffers. All tables (bit-reversal
// swaps and twiddles) are built by `new_prepared_fft`, so the transforms allocate nothing and
// call no trigonometry; `fft_forward_slice` spreads one forward transform over several calls
// with a bounded amount of work each and gives exactly the numbers of `fft_forward`.
//
//   auto fft = fft::new_prepared_fft(256);
//   fft::fft_forward(fft, re, im);    // unscaled, kernel e^(-i 2 pi k t / n)
//   fft::fft_inverse(fft, re, im);    // scaled by 1/n
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace fft {

struct PreparedFft {
    // Twiddles stage by stage from the largest butterfly span down; the g twiddles of span 2g
    // start at index n - 2g.
    std::vector<float> cos;
    std::vector<float> sin;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> swaps;  // (i, bit-reverse(i)), i < j
    std::uint64_t n = 0;
};

struct FftCursor {
    std::uint64_t swap_position = 0;
    std::uint64_t half_span = 0;
    std::uint64_t butterfly = 0;
    bool operator==(const FftCursor&) const = default;
};

struct FftTableSizes {
    std::uint64_t cosine_entries;
    std::uint64_t sine_entries;
    std::uint64_t swap_pairs;
    bool operator==(const FftTableSizes&) const = default;
};

// A size that is not a power of two >= 2 is a programming error: throws support::InternalError
// with "FFT size must be a power of two >= 2".
PreparedFft new_prepared_fft(std::uint64_t n);
FftTableSizes prepared_fft_table_sizes(std::uint64_t n);

// Both buffers must hold exactly n entries (support::InternalError otherwise).
void fft_forward(const PreparedFft& fft, std::span<float> re, std::span<float> im);
void fft_inverse(const PreparedFft& fft, std::span<float> re, std::span<float> im);
// Continues a forward transform by at most `budget` swaps or butterflies; true exactly when the
// transform is complete.
bool fft_forward_slice(const PreparedFft& fft, std::span<float> re, std::span<float> im, FftCursor& cursor,
                       std::uint64_t budget);

}  // namespace fft
