/*
 * Turns flat parameter lists into the settings of the studio processors and keeps nodes up to date
 * as the values change. A node stores its processor next to the values last applied, and the apply
 * functions return early when the new values match those bit for bit. The compressor remembers
 * narrowed floats, whereas the chorus remembers the original doubles. Slot order is a contract
 * with the callers, since the mappings index by number.
 */
#include "fx/graph/studio_nodes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "support/internal_error.hpp"

namespace fx {
namespace {

PeakGuardedCompressorSettings compressor_settings_of(const std::array<float, kPeakGuardedCompressorParameters>& v) {
    PeakGuardedCompressorSettings s;
    // The switch arrives as a number: 0.5 and above is on, and NaN compares false and so means
    // off.
    s.enabled = v[0] >= 0.5f ? 1 : 0;
    s.curve = {v[1], v[2], v[3], v[4], v[5], v[6]};
    s.ceiling = v[7];
    s.release_ms = v[8];
    return s;
}

std::array<float, kPeakGuardedCompressorParameters> as_floats(std::span<const double> values) {
    std::array<float, kPeakGuardedCompressorParameters> out{};
    // Reads a fixed number of slots whatever the span's length, so callers must guarantee the
    // count; the constructor below checks it first.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(values[i]);
    return out;
}

bool same_bits(const std::array<float, kPeakGuardedCompressorParameters>& a,
               const std::array<float, kPeakGuardedCompressorParameters>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    }
    return true;
}

}  // namespace

PeakGuardedCompressorNode new_peak_guarded_compressor_node(float sample_rate, std::span<const double> values) {
    require_parameter_count(NodeKindCode::PeakGuardedCompressor, kPeakGuardedCompressorParameters, values.size(),
                            "peak-guarded compressor");
    const auto applied = as_floats(values);
    return {new_peak_guarded_compressor(sample_rate, compressor_settings_of(applied)), applied};
}

void apply_peak_guarded_compressor_values(PeakGuardedCompressorNode& node,
                                          const std::array<double, kPeakGuardedCompressorParameters>& values) {
    const auto next = as_floats(values);
    // The comparison happens after narrowing, so a change too small for a float, such as 0.1 to
    // 0.1 + 1e-12, does not reconfigure the compressor.
    if (same_bits(next, node.applied)) return;
    configure_peak_guarded_compressor(node.compressor, compressor_settings_of(next));
    // Recorded after configuring, so if that call threw, the old values would remain and the next
    // call would try again.
    node.applied = next;
}

LimiterSettings limiter_settings_of(std::span<const double, kLimiterParameters> v) {
    const auto f = [&](std::size_t i) { return static_cast<float>(v[i]); };
    // The initialisers are positional and not in slot order: slot 5 fills the last member, while
    // slots 6 and 7 move up one place.
    return {f(0), f(1), f(2), f(3), f(4), f(6), f(7), f(5)};
}

StereoChorusSettings stereo_chorus_settings_of(const ParameterBlock<kStereoChorusParameters>& v) {
    // NaN never reaches a slot; the guard keeps a direct caller's NaN from becoming a huge count.
    const double voices = std::isfinite(v[0]) ? std::clamp(v[0], 0.0, 255.0) : 0.0;
    // Slots do not follow member order here either: cycle_beats comes from the last slot, 14, and
    // slots 2 and 3 are swapped. The voice count loses its fraction in the cast, so 3.9 becomes 3.
    return {.rate = v[1],
            .cycle_beats = v[14],
            .base_delay = v[3],
            .excursion = v[2],
            .tap_spread = v[4],
            .phase_spread = v[5],
            .right_phase = v[6],
            .triangle_blend = v[7],
            .drift = v[8],
            .wet_low_cut = v[9],
            .wet_high_cut = v[10],
            .wet_width = v[11],
            .wet_gain = v[12],
            .mix = v[13],
            .voices = static_cast<std::uint8_t>(voices)};
}

StereoChorusNode new_stereo_chorus_node(const StereoChorusStorage& storage, std::span<const double> values) {
    // Has to precede the copy, which writes as many elements as the span holds into a block of
    // fixed size.
    require_parameter_count(NodeKindCode::StereoChorus, kStereoChorusParameters, values.size(), "stereo chorus");
    ParameterBlock<kStereoChorusParameters> block{};
    std::copy(values.begin(), values.end(), block.begin());
    return {std::make_unique<StereoChorus>(new_stereo_chorus_from_storage(storage, stereo_chorus_settings_of(block))),
            block};
}

void apply_stereo_chorus_values(StereoChorusNode& node, const ParameterBlock<kStereoChorusParameters>& values) {
    // The chorus would find equal settings itself, but only after sanitising them every frame.
    if (std::equal(values.begin(), values.end(), node.applied.begin(),
                   [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); })) {
        return;
    }
    // The block is compared as doubles, so even a change that vanishes when narrowed to float gets
    // this far.
    configure_stereo_chorus(*node.chorus, stereo_chorus_settings_of(values));
    node.applied = values;
}

}  // namespace fx
