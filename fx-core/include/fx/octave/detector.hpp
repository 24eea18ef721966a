// Pitch detector of the octave node: band-limits the stereo input, decimates it to about 3 kHz,
// keeps running autocorrelation sums over a 36 ms window and, every 3.5 ms, picks the first
// clear peak of the normalised correlation.
//
//   auto detector = fx::new_octave_detector(48000.0f);
//   std::array<double, 2> frame{l, r};
//   const auto result = fx::push_octave_detector(*detector, frame, 350.0);
//   if (result.state == fx::OctaveDetectorState::PitchFound) use(result.frequency, result.clarity);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "fft/svf.hpp"

namespace fx {

inline constexpr std::size_t kOctaveRingSize = 512;
inline constexpr std::size_t kOctaveLags = 275;

enum class OctaveDetectorState : std::uint8_t { NoPitch = 0, PitchFound = 1, NoEstimate = 2 };

struct OctaveDetectorResult {
    OctaveDetectorState state = OctaveDetectorState::NoEstimate;
    double frequency = 0.0;
    double clarity = 0.0;
    bool operator==(const OctaveDetectorResult&) const = default;
};

struct OctaveCandidate {
    double frequency = 0.0;
    double clarity = 0.0;
};

struct OctaveDetector {
    std::array<std::array<double, 2>, kOctaveRingSize> ring{};
    // Index 0 is lag 1.
    std::array<double, kOctaveLags> cross{};
    std::array<double, kOctaveLags> energy_now{};
    std::array<double, kOctaveLags> energy_lag{};
    std::array<fft::SvfState, 2> high_pass{};
    std::array<std::array<fft::SvfState, 4>, 2> low_pass{};
    std::uint64_t write_index = 0;
    std::uint64_t fill = 0;
    std::uint64_t decimation_countdown = 1;
    std::uint64_t hop_countdown = 1;
    std::uint64_t window = 1;
    std::uint64_t decimation = 1;
    std::uint64_t hop = 1;
    double rate = 3000.0;  // analysis rate r
    std::uint64_t max_lag = 1;
    double low_pass_hz = 840.0;
    // Scratch of one estimate, kept here so estimating never allocates.
    std::array<double, kOctaveLags + 1> normalised{};
    std::array<OctaveCandidate, kOctaveLags> candidates{};
};

// The detector is large (about 20 KiB), so it lives on the heap. A non-finite or out-of-range
// sample rate is held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::unique_ptr<OctaveDetector> new_octave_detector(float sample_rate);
void reset_octave_detector(OctaveDetector& detector);
// Filters the frame in place (non-finite samples become 0 first) and reports a new estimate,
// no pitch, or that no estimate was due this sample.
OctaveDetectorResult push_octave_detector(OctaveDetector& detector, std::span<double, 2> frame, double hint);

// The octave-error check over the candidates after the chosen one (in lag order): a candidate
// not above the hint stops the walk; the first one above it that sits at an integer multiple
// (>= 2) of the chosen frequency with nearly its clarity replaces the choice.
std::optional<OctaveCandidate> octave_check(std::span<const OctaveCandidate> remaining, double hint,
                                            double chosen_frequency, double chosen_clarity);

}  // namespace fx
