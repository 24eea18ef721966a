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
#include <type_traits>
#include <utility>

#include "fx/distortion/saturation.hpp"
#include "fx/dynamics/de_esser.hpp"
#include "fx/dynamics/envelope_filter.hpp"
#include "fx/dynamics/transient.hpp"
#include "fx/graph/compressor_node.hpp"
#include "fx/multiband/multiband_compressor.hpp"
#include "fx/multiband/multiband_drive.hpp"
#include "fx/octave/octave_node.hpp"
#include "fx/resonance/suppressor.hpp"
#include "fx/spatial/imager.hpp"

namespace fx {

template <typename Engine>
using ToneNodeEngine = std::unique_ptr<Engine>;

// Each engine's value count and its four operations.
template <typename Engine>
struct ToneNodeTraits;

// True for the engines below; the runtime's other heap-held engines keep their own dispatch.
template <typename Engine>
inline constexpr bool kIsToneEngine = false;

#define FX_TONE_NODE_TRAITS(Engine, count, make, configure_fn, process_fn, reset_fn) \
    template <>                                                                      \
    inline constexpr bool kIsToneEngine<Engine> = true;                              \
    template <>                                                                      \
    struct ToneNodeTraits<Engine> {                                                  \
        static constexpr std::size_t values = count;                                 \
        static constexpr auto construct = make;                                      \
        static constexpr auto configure = configure_fn;                              \
        static constexpr auto process = process_fn;                                  \
        static constexpr auto reset = reset_fn;                                      \
    }

FX_TONE_NODE_TRAITS(StereoImager, kStereoImagerParameters, new_stereo_imager, configure_stereo_imager,
                    process_stereo_imager_frame, reset_stereo_imager);
FX_TONE_NODE_TRAITS(CompressorNode, kCompressorNodeParameters, new_compressor_node, update_compressor_node,
                    process_compressor_node_frame, reset_compressor_node);
FX_TONE_NODE_TRAITS(DeEsser, kDeEsserParameters, new_de_esser, configure_de_esser, process_de_esser_frame, reset_de_esser);
FX_TONE_NODE_TRAITS(TransientShaper, kTransientShaperParameters, new_transient_shaper, configure_transient_shaper,
                    process_transient_frame, reset_transient_shaper);
FX_TONE_NODE_TRAITS(EnvelopeFilter, kEnvelopeFilterParameters, new_envelope_filter, configure_envelope_filter,
                    process_envelope_filter_frame, reset_envelope_filter);
FX_TONE_NODE_TRAITS(SaturationNode, kSaturationParameters, new_saturation_node, update_saturation,
                    process_saturation_frame, reset_saturation);
FX_TONE_NODE_TRAITS(MultibandDrive, kMultibandDriveParameters, new_multiband_drive, update_multiband_drive,
                    process_multiband_drive_frame, reset_multiband_drive);
FX_TONE_NODE_TRAITS(MultibandCompressor, kMultibandCompressorParameters, new_multiband_compressor,
                    update_multiband_compressor, process_multiband_compressor_frame, reset_multiband_compressor);

FX_TONE_NODE_TRAITS(OctaveNode, kOctaveNodeParameters, new_octave_node, configure_octave_node, process_octave_frame,
                    reset_octave_node);

FX_TONE_NODE_TRAITS(ResonanceSuppressor, kResonanceParameters, new_resonance_node, configure_resonance_suppressor,
                    process_resonance_frame, reset_resonance_suppressor);

#undef FX_TONE_NODE_TRAITS

template <typename Engine>
concept ToneEngine = kIsToneEngine<Engine>;

// The number of values each engine is built from and configured with.
template <typename Engine>
inline constexpr std::size_t kToneNodeValues = ToneNodeTraits<Engine>::values;

// The first N values; missing ones are NaN, which the engines' sanitising treats as "unchanged".
template <std::size_t N>
ParameterBlock<N> tone_node_block(std::span<const double> values) {
    ParameterBlock<N> block;
    for (std::size_t i = 0; i < N; ++i) block[i] = i < values.size() ? values[i] : std::numeric_limits<double>::quiet_NaN();
    return block;
}

template <typename Engine>
ToneNodeEngine<Engine> new_tone_node(float rate, std::span<const double> values) {
    return std::make_unique<Engine>(ToneNodeTraits<Engine>::construct(rate, values));
}

template <typename Engine>
void apply_tone_node_values(Engine& engine, std::span<const double> values) {
    using Traits = ToneNodeTraits<Engine>;
    if constexpr (std::is_invocable_v<decltype(Traits::configure), Engine&, std::span<const double>>) {
        Traits::configure(engine, values);
    } else {
        Traits::configure(engine, tone_node_block<Traits::values>(values));
    }
}

template <typename Engine>
std::pair<float, float> process_tone_node_frame(Engine& engine, float left, float right) {
    return ToneNodeTraits<Engine>::process(engine, left, right);
}

template <typename Engine>
void reset_tone_node(Engine& engine) {
    ToneNodeTraits<Engine>::reset(engine);
}

}  // namespace fx
