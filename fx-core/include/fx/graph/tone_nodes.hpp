// Graph adapters of the stereo imager, compressor, de-esser, transient shaper, envelope filter,
// saturation, multiband drive and multiband compressor nodes: each engine is one heap record
// (the runtime's node records stay small), built from the node's bound values, handed its stepped
// values every frame, processed one frame at a time and reset in place.
//
//   fx::ToneNodeEngine<fx::SaturationNode> sat = fx::new_tone_node<fx::SaturationNode>(rate, values);
//   fx::apply_tone_node_values(*sat, stepped);            // every frame, descriptor order
//   auto [l, r] = fx::process_tone_node_frame(*sat, l_in, r_in);
#pragma once

#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "fx/distortion/saturation.hpp"
#include "fx/dynamics/de_esser.hpp"
#include "fx/dynamics/envelope_filter.hpp"
#include "fx/dynamics/transient.hpp"
#include "fx/graph/compressor_node.hpp"
#include "fx/multiband/multiband_compressor.hpp"
#include "fx/multiband/multiband_drive.hpp"
#include "fx/spatial/imager.hpp"

namespace fx {

template <typename Engine>
using ToneNodeEngine = std::unique_ptr<Engine>;

// The number of values each engine is built from and configured with.
template <typename Engine>
inline constexpr std::size_t kToneNodeValues = 0;
template <> inline constexpr std::size_t kToneNodeValues<StereoImager> = kStereoImagerParameters;
template <> inline constexpr std::size_t kToneNodeValues<CompressorNode> = kCompressorNodeParameters;
template <> inline constexpr std::size_t kToneNodeValues<DeEsser> = kDeEsserParameters;
template <> inline constexpr std::size_t kToneNodeValues<TransientShaper> = kTransientShaperParameters;
template <> inline constexpr std::size_t kToneNodeValues<EnvelopeFilter> = kEnvelopeFilterParameters;
template <> inline constexpr std::size_t kToneNodeValues<SaturationNode> = kSaturationParameters;
template <> inline constexpr std::size_t kToneNodeValues<MultibandDrive> = kMultibandDriveParameters;
template <> inline constexpr std::size_t kToneNodeValues<MultibandCompressor> = kMultibandCompressorParameters;

inline StereoImager construct_tone_engine(std::type_identity<StereoImager>, float rate, std::span<const double> v) {
    return new_stereo_imager(rate, v);
}
inline CompressorNode construct_tone_engine(std::type_identity<CompressorNode>, float rate, std::span<const double> v) {
    return new_compressor_node(rate, v);
}
inline DeEsser construct_tone_engine(std::type_identity<DeEsser>, float rate, std::span<const double> v) {
    return new_de_esser(rate, v);
}
inline TransientShaper construct_tone_engine(std::type_identity<TransientShaper>, float rate, std::span<const double> v) {
    return new_transient_shaper(rate, v);
}
inline EnvelopeFilter construct_tone_engine(std::type_identity<EnvelopeFilter>, float rate, std::span<const double> v) {
    return new_envelope_filter(rate, v);
}
inline SaturationNode construct_tone_engine(std::type_identity<SaturationNode>, float rate, std::span<const double> v) {
    return new_saturation_node(rate, v);
}
inline MultibandDrive construct_tone_engine(std::type_identity<MultibandDrive>, float rate, std::span<const double> v) {
    return new_multiband_drive(rate, v);
}
inline MultibandCompressor construct_tone_engine(std::type_identity<MultibandCompressor>, float rate,
                                                 std::span<const double> v) {
    return new_multiband_compressor(rate, v);
}

// The first N values; missing ones are NaN, which the engines' sanitising treats as "unchanged".
template <std::size_t N>
ParameterBlock<N> tone_node_block(std::span<const double> values) {
    ParameterBlock<N> block;
    for (std::size_t i = 0; i < N; ++i) block[i] = i < values.size() ? values[i] : std::numeric_limits<double>::quiet_NaN();
    return block;
}

template <typename Engine>
ToneNodeEngine<Engine> new_tone_node(float rate, std::span<const double> values) {
    return std::make_unique<Engine>(construct_tone_engine(std::type_identity<Engine>{}, rate, values));
}

inline void apply_tone_node_values(StereoImager& e, std::span<const double> v) { configure_stereo_imager(e, v); }
inline void apply_tone_node_values(CompressorNode& e, std::span<const double> v) {
    update_compressor_node(e, tone_node_block<kCompressorNodeParameters>(v));
}
inline void apply_tone_node_values(DeEsser& e, std::span<const double> v) {
    configure_de_esser(e, tone_node_block<kDeEsserParameters>(v));
}
inline void apply_tone_node_values(TransientShaper& e, std::span<const double> v) {
    configure_transient_shaper(e, tone_node_block<kTransientShaperParameters>(v));
}
inline void apply_tone_node_values(EnvelopeFilter& e, std::span<const double> v) {
    configure_envelope_filter(e, tone_node_block<kEnvelopeFilterParameters>(v));
}
inline void apply_tone_node_values(SaturationNode& e, std::span<const double> v) {
    update_saturation(e, tone_node_block<kSaturationParameters>(v));
}
inline void apply_tone_node_values(MultibandDrive& e, std::span<const double> v) {
    update_multiband_drive(e, tone_node_block<kMultibandDriveParameters>(v));
}
inline void apply_tone_node_values(MultibandCompressor& e, std::span<const double> v) {
    update_multiband_compressor(e, tone_node_block<kMultibandCompressorParameters>(v));
}

inline std::pair<float, float> process_tone_node_frame(StereoImager& e, float l, float r) {
    return process_stereo_imager_frame(e, l, r);
}
inline std::pair<float, float> process_tone_node_frame(CompressorNode& e, float l, float r) {
    return process_compressor_node_frame(e, l, r);
}
inline std::pair<float, float> process_tone_node_frame(DeEsser& e, float l, float r) { return process_de_esser_frame(e, l, r); }
inline std::pair<float, float> process_tone_node_frame(TransientShaper& e, float l, float r) {
    return process_transient_frame(e, l, r);
}
inline std::pair<float, float> process_tone_node_frame(EnvelopeFilter& e, float l, float r) {
    return process_envelope_filter_frame(e, l, r);
}
inline std::pair<float, float> process_tone_node_frame(SaturationNode& e, float l, float r) {
    return process_saturation_frame(e, l, r);
}
inline std::pair<float, float> process_tone_node_frame(MultibandDrive& e, float l, float r) {
    return process_multiband_drive_frame(e, l, r);
}
inline std::pair<float, float> process_tone_node_frame(MultibandCompressor& e, float l, float r) {
    return process_multiband_compressor_frame(e, l, r);
}

inline void reset_tone_node(StereoImager& e) { reset_stereo_imager(e); }
inline void reset_tone_node(CompressorNode& e) { reset_compressor_node(e); }
inline void reset_tone_node(DeEsser& e) { reset_de_esser(e); }
inline void reset_tone_node(TransientShaper& e) { reset_transient_shaper(e); }
inline void reset_tone_node(EnvelopeFilter& e) { reset_envelope_filter(e); }
inline void reset_tone_node(SaturationNode& e) { reset_saturation(e); }
inline void reset_tone_node(MultibandDrive& e) { reset_multiband_drive(e); }
inline void reset_tone_node(MultibandCompressor& e) { reset_multiband_compressor(e); }

}  // namespace fx
