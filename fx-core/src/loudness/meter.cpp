#include "fx/loudness/meter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace fx {

TruePeakMeter new_true_peak_meter() {
    TruePeakMeter m;
    const double pi = std::numbers::pi;
    for (int p = 0; p < 4; ++p) {
        double sum = 0.0;
        for (int t = 0; t < 25; ++t) {
            const double x = t - 12 + p / 4.0;
            const double sinc = std::abs(x) < 1e-8 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double window = 0.5 - 0.5 * std::cos(2.0 * pi * t / 24.0);
            m.coefficients[t][p] = static_cast<float>(sinc * window);
            sum += m.coefficients[t][p];
        }
        if (std::abs(sum) > 1e-9) {
            for (int t = 0; t < 25; ++t) m.coefficients[t][p] = static_cast<float>(m.coefficients[t][p] / sum);
        }
    }
    return m;
}

float process_true_peak_meter_sample(TruePeakMeter& m, float x) {
    m.history[m.position] = x;
    m.history[m.position + 25] = x;
    m.position = (m.position + 1) % 25;
    const float* samples = m.history.data() + m.position;  // oldest first
    // The four phases run in the four lanes of one vector.
    using Lanes = float __attribute__((vector_size(16)));
    // Two partial sums (even and odd taps) halve the dependency chain.
    auto row = [&](int t) {
        Lanes c;
        std::memcpy(&c, m.coefficients[t].data(), sizeof c);
        return c * samples[t];
    };
    Lanes even{}, odd{};
    for (int t = 0; t < 24; t += 2) {
        even += row(t);
        odd += row(t + 1);
    }
    even += row(24);
    const Lanes acc = even + odd;
    float peak = 0.0f;
    for (int p = 0; p < 4; ++p) peak = std::max(peak, std::abs(acc[p]));
    return peak;
}

void clear_true_peak_meter(TruePeakMeter& meter) {
    meter.history.fill(0.0f);
    meter.position = 0;
}

}  // namespace fx
