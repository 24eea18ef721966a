// Peak picking of the resonance suppressor: finds up to four narrow resonances that stand out
// from their surroundings in a power spectrum and gives each a cut depth. The means around a
// bin come from prefix sums, so the cost is linear in the number of bins and nothing allocates.
//
//   const auto peaks = fx::find_resonance_peaks(power, prefix, bin_hz, settings);
//   for (const auto& p : peaks) if (p.cut_db > 0.0) notch(p.frequency, p.cut_db);
#pragma once

#include <array>
#include <span>

namespace fx {

struct ResonanceSettings {
    double detection_low = 1400.0;    // Hz
    double detection_high = 5800.0;   // Hz
    double prominence = 9.0;          // dB
    double floor = -48.0;             // dBFS
    double maximum_cut = 10.0;        // dB, at least 0
    double notch_q = 14.0;
    bool operator==(const ResonanceSettings&) const = default;
};

struct ResonancePeak {
    double frequency = 0.0;  // Hz
    double cut_db = 0.0;
    bool operator==(const ResonancePeak&) const = default;
};

// Four slots in no particular order; an unused slot is (0, 0).
using ResonancePeaks = std::array<ResonancePeak, 4>;

// power: one value per bin; prefix[i] = sum of power[0 .. i - 1] (power.size() + 1 values).
ResonancePeaks find_resonance_peaks(std::span<const double> power, std::span<const double> prefix, double bin_hz,
                                    const ResonanceSettings& settings);

}  // namespace fx
