// The periodic Hann window (0.5 - 0.5 cos(2 pi i / n), divided by n rather than n - 1, so that
// frames overlapped by half sum to one), computed in double precision and stored as floats. It
// fills any slice of the window, so an analyzer can spread the work over several calls.
//
//   std::array<float, 64> w;
//   fft::hann_window(1024, 128, w);   // values 128 .. 191 of a 1024-point window
#pragma once

#include <cstdint>
#include <span>

namespace fft {

// out[j] = window value first + j of an n-point window; n = 0 leaves out untouched.
void hann_window(std::uint64_t n, std::uint64_t first, std::span<float> out);

}  // namespace fft
