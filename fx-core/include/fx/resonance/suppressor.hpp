// The resonance suppressor: four notch bands follow the narrow, prominent peaks the analyzer
// finds, each cutting by how far its peak stands out once the peak has persisted; the result is
// mixed in parallel with the dry signal, or the removed part alone is heard ("difference").
//
//   auto sup = fx::new_resonance_suppressor(plan, values);   // 11 values, descriptor order
//   fx::configure_resonance_suppressor(sup, values);          // every frame
//   auto [l, r] = fx::process_resonance_frame(sup, l_in, r_in);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "fx/resonance/analyzer.hpp"

namespace fx {

inline constexpr std::size_t kResonanceParameters = 11;

struct NotchBand {
    fft::SvfState left, right;
    double frequency = 0.0, target_frequency = 0.0;
    double depth = 0.0, target_depth = 0.0;  // fraction of the band removed, 0..1
    double age = 0.0;  // ms the current peak has been tracked, at most 500
    bool tracking = false;
    bool fast_release = false;
};

struct SmoothedListen {
    double current = 0.0, target = 0.0, coefficient = 0.0;
};

struct ResonanceSuppressor {
    ResonanceAnalyzer analyzer;
    std::array<NotchBand, 4> bands{};
    ResonanceSettings settings;
    double parallel_mix = 1.0;
    double persistence = 18.0;  // ms
    double attack = 0.0, release = 0.0, fast_release = 0.0, glide = 0.0;
    SmoothedListen listen;
    std::array<double, kResonanceParameters> stored{};
    std::uint8_t redesign_counter = 0;
    float sample_rate = 48000.0f;
};

ResonanceSuppressor new_resonance_suppressor(const ResonancePlan& plan, std::span<const double> values);
// A non-finite or missing value keeps the stored one (the descriptor default before any).
void configure_resonance_suppressor(ResonanceSuppressor& suppressor, std::span<const double> values);
void reset_resonance_suppressor(ResonanceSuppressor& suppressor);
std::pair<float, float> process_resonance_frame(ResonanceSuppressor& suppressor, float left, float right);

// The graph's constructor: plans the analysis for the rate itself.
ResonanceSuppressor new_resonance_node(float sample_rate, std::span<const double> values);

}  // namespace fx
