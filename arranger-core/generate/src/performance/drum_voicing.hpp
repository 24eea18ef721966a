// The velocity and length every written drum hit shares (groove hits and fills): a level in
// 0..=1 becomes a velocity through the section role and the options' intensity, a nominal
// length shrinks with the groove's length factor as the intensity falls.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "arranger/accompaniment/generate/catalog_composition/score.hpp"
#include "catalog_composition/song_spans.hpp"

namespace arranger::detail {

inline std::uint8_t drum_hit_velocity(double level, std::uint8_t role, bool accent,
                                      double intensity, const DrumGrooveFactors& factors) {
    const double raw =
        std::isfinite(level)
            ? static_cast<double>(round_half_away(std::clamp(level, 0.0, 1.0) * 127.0))
            : 0.0;
    const double v = section_velocity_scale(raw, role);
    const double d = factors.dynamics;
    const double k = accent ? 1 + d * (intensity - 0.5) : 1 - 0.5 * d * (intensity - 0.5);
    return static_cast<std::uint8_t>(std::clamp<long long>(
        round_half_away(v * (0.4 + 0.6 * std::sqrt(intensity)) * k), 1, 127));
}

// max(1, round(nominal x (1 - length factor x (1 - intensity)))), not above `room`.
inline std::uint64_t drum_hit_length(std::uint64_t nominal, std::uint64_t room, double intensity,
                                     const DrumGrooveFactors& factors) {
    const long long shortened = round_half_away(static_cast<double>(nominal) *
                                                (1.0 - factors.length * (1.0 - intensity)));
    return std::min(room, static_cast<std::uint64_t>(std::max<long long>(shortened, 1)));
}

}  // namespace arranger::detail
