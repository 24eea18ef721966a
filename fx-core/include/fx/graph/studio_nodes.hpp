// Graph adapters of the engines that the runtime drives from a node's stepped values: the
// peak-guarded compressor (kind 7) and the studio shapes whose engines take a settings record
// rather than the plain value block (stereo chorus, limiter). Each studio engine is one owned
// heap record, built when the runtime is built.
//
//   auto settings = fx::limiter_settings_of(values);   // 8 values, descriptor order
//   fx::configure_true_peak_limiter(*limiter, settings);
#pragma once

#include <array>
#include <memory>
#include <span>

#include "fx/dynamics/compressor.hpp"
#include "fx/loudness/limiter.hpp"
#include "fx/parameter_block.hpp"
#include "fx/spatial/stereo_chorus.hpp"

namespace fx {

inline constexpr std::size_t kPeakGuardedCompressorParameters = 9;
inline constexpr std::size_t kLimiterParameters = 8;
inline constexpr std::size_t kStereoChorusParameters = 15;

// The compressor and the nine values it was last configured with, as 32-bit floats.
struct PeakGuardedCompressorNode {
    PeakGuardedCompressor compressor;
    std::array<float, kPeakGuardedCompressorParameters> applied{};
};

// The stereo chorus and the fifteen values it was last given.
struct StereoChorusNode {
    std::unique_ptr<StereoChorus> chorus;
    ParameterBlock<kStereoChorusParameters> applied{};
};

// A list of the wrong length is a broken invariant (thrown while building, never per frame).
PeakGuardedCompressorNode new_peak_guarded_compressor_node(float sample_rate, std::span<const double> values);
// Reconfigures only when one of the nine values moved (bit for bit, as 32-bit floats).
void apply_peak_guarded_compressor_values(PeakGuardedCompressorNode& node,
                                          const std::array<double, kPeakGuardedCompressorParameters>& values);

// Trim, ceiling, release, hold, program release, gain contour, transient link, release link (the
// node's order) into the limiter's settings, whose order puts the contour last.
LimiterSettings limiter_settings_of(std::span<const double, kLimiterParameters> values);

// "Voices" first (clamped to 0..255 and truncated), then the chorus's own order.
StereoChorusSettings stereo_chorus_settings_of(const ParameterBlock<kStereoChorusParameters>& values);
StereoChorusNode new_stereo_chorus_node(const StereoChorusStorage& storage, std::span<const double> values);
void apply_stereo_chorus_values(StereoChorusNode& node, const ParameterBlock<kStereoChorusParameters>& values);

}  // namespace fx
