// Resonance analysis: the analyzer decimates the input to at most 36 kHz, and every quarter
// transform spreads one windowed transform of the last N frames over many frames (at most 32
// windowed copies and 128 transform units per frame), then picks up to four resonant peaks.
//
//   auto analyzer = fx::new_resonance_analyzer(fx::plan_resonance_analysis(48000.0f));
//   if (auto peaks = fx::analyze_resonance_frame(analyzer, l, r, settings)) track(*peaks);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "fft/prepared_fft.hpp"
#include "fft/svf.hpp"
#include "fx/resonance/peaks.hpp"
#include "fx/storage.hpp"

namespace fx {

struct ResonancePlan {
    double analysis_rate = 48000.0;  // sample_rate / decimation
    std::uint32_t decimation = 1;
    std::uint64_t size = 1;          // transform size N
    float sample_rate = 48000.0f;
    bool operator==(const ResonancePlan&) const = default;
};

// The sample rate is held to 8 kHz..384 kHz (non-finite: 48 kHz).
ResonancePlan plan_resonance_analysis(float sample_rate);

enum class ResonanceAnalyzerState : std::uint8_t { Idle, Filling, Transforming };

inline constexpr std::uint64_t kResonanceCopiesPerFrame = 32;
inline constexpr std::uint64_t kResonanceTransformBudget = 128;

struct ResonanceAnalyzer {
    ResonanceAnalyzerState state = ResonanceAnalyzerState::Idle;
    std::uint64_t fill_start = 0;
    std::uint64_t fill_count = 0;
    fft::PreparedFft transform;
    fft::FftCursor cursor;
    std::vector<std::array<float, 2>> ring;  // 2N frames
    std::uint64_t write_position = 0;
    std::vector<float> window;
    std::vector<float> re, im;  // left as the real part, right as the imaginary part
    std::vector<double> power;   // N/2 + 1
    std::vector<double> prefix;  // N/2 + 2
    ResonancePlan plan;
    std::array<std::array<fft::SvfState, 6>, 2> anti_alias{};
    std::uint64_t decimation_counter = 0;
    std::uint64_t hop_countdown = 0;
    std::uint64_t last_copies = 0;  // windowed copies made by the last frame
};

ResonanceAnalyzer new_resonance_analyzer(const ResonancePlan& plan);
void reset_resonance_analyzer(ResonanceAnalyzer& analyzer);
// Four peak candidates on the frame that completes an analysis, none on the others.
std::optional<ResonancePeaks> analyze_resonance_frame(ResonanceAnalyzer& analyzer, float left, float right,
                                                      const ResonanceSettings& settings);

// Heap of the analyzer (transform tables, ring, window, transform inputs, spectrum and its
// prefix sums) plus the suppressor record.
StorageSize resonance_storage(const ResonancePlan& plan);

}  // namespace fx
