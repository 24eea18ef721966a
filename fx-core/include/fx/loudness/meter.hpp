// True-peak meter: 4x oversampled peak of one channel through a 25-tap Hann-windowed sinc
// interpolator (phase 0 is a pure 12-sample delay; each phase has unity gain at DC).
//
//   fx::TruePeakMeter m = fx::new_true_peak_meter();
//   float level = fx::process_true_peak_meter_sample(m, x);
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace fx {

struct TruePeakMeter {
    std::array<std::array<float, 4>, 25> coefficients{};  // [tap][phase]
    std::array<float, 50> history{};                     // 25 samples written twice
    std::uint64_t position = 0;
};

TruePeakMeter new_true_peak_meter();
float process_true_peak_meter_sample(TruePeakMeter& meter, float x);
// Both channels of a stereo pair at once (one wide pass where the processor has AVX2); the same
// levels as two calls of the single-channel form.
std::pair<float, float> process_true_peak_meter_pair(TruePeakMeter& left, TruePeakMeter& right, float l, float r);
void clear_true_peak_meter(TruePeakMeter& meter);

}  // namespace fx
