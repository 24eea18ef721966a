// Linear-phase four-times oversampling for the waveshapers: two half-band interpolators
// (47 taps, Kaiser beta 8) take one sample to four, a half-band decimator takes four to two and a
// 79-tap windowed-sinc decimator (cut-off 0.435 of the 2x band, Kaiser beta 7) takes two to one.
// The round trip delays the signal by 42 frames at the base rate.
//
//   fx::FirOversampler os;                       // zeroed state; coefficients are shared
//   auto up = fx::upsample_four(os, x);          // four samples in time order
//   for (float& s : up) s = shape(s);
//   float y = fx::downsample_four(os, up);
#pragma once

#include <array>
#include <cstdint>

namespace fx {

inline constexpr std::uint64_t kFirOversamplerLatency = 42;

struct FirCoefficients {
    std::array<float, 24> half_band{};   // odd taps of the half-band filter; the centre is 0.5
    std::array<float, 79> decimation{};  // final 2x -> 1x decimator
    // The same taps oldest-first (the decimator's padded with a leading 0 to 80), so each sum
    // runs forward over a contiguous ring run in eight independent lanes.
    std::array<float, 24> half_band_oldest_first{};
    std::array<float, 80> decimation_oldest_first{};
};

// Built once per process (first call), read-only afterwards.
const FirCoefficients& fir_oversampler_coefficients();
// The zeroth-order modified Bessel function as a power series (terms below 1e-12 of the sum end it,
// at most 23 terms).
double bessel_i0(double x);

// Rings are stored twice over (write at p and p + N) so every FIR sum reads one contiguous run.
template <std::size_t N>
struct MirrorRing {
    std::array<float, 2 * N> data{};
    std::uint32_t position = 0;  // next write

    void push(float x) {
        data[position] = x;
        data[position + N] = x;
        position = position + 1 == N ? 0 : position + 1;
    }
    // The newest sample sits at index N - 1 of the returned run, the oldest at 0.
    const float* newest_last() const { return data.data() + position; }
};

// The half-band decimator's 4x history is kept as its two phases: the first sample of each pair
// (the taps) and the second (the centre tap reads one of those).
struct FirOversampler {
    MirrorRing<32> interpolate_1x;
    MirrorRing<32> interpolate_2x;
    MirrorRing<32> decimate_4x_first;
    MirrorRing<32> decimate_4x_second;
    MirrorRing<128> decimate_2x;
    // Looked up when the oversampler is made, so the audio path asks nothing per call.
    const FirCoefficients* coefficients = &fir_oversampler_coefficients();
};

std::array<float, 4> upsample_four(FirOversampler& os, float x);
// The four shaped samples (in time order) back to one at the base rate.
float downsample_four(FirOversampler& os, const std::array<float, 4>& y);
void reset_fir_oversampler(FirOversampler& os);

// A stereo pair's two oversamplers in one call: the same samples as one call each, with the two
// channels' sums side by side so the processor overlaps their chains.
std::array<std::array<float, 4>, 2> upsample_four_pair(FirOversampler& left, FirOversampler& right, float x_left,
                                                       float x_right);
std::array<float, 2> downsample_four_pair(FirOversampler& left, FirOversampler& right,
                                          const std::array<std::array<float, 4>, 2>& y);


}  // namespace fx
