/*
 * Adapts the compressor engine to the graph's parameter block. Slots 0 to 5 shape the gain curve,
 * slot 6 is the parallel mix kept in the node, and the rest set up the key path and timing.
 * Updates go to the engine only for the group that changed. Per frame the engine supplies gains
 * and a key signal, and the mixing is done here.
 */
#include "fx/graph/compressor_node.hpp"

#include <algorithm>
#include <cmath>

namespace fx {
namespace {

// Numbering continues from Mix = 6, so KeyLowCut is 7 and Listen is 15; the six slots before Mix
// belong to the curve.
enum Slot { Mix = 6, KeyLowCut, KeyHighCut, RmsAverage, Blend, ReductionLimit, Hold, ProgramRelease, Link, Listen };

std::array<float, kCompressorNodeParameters> as_floats(const ParameterBlock<kCompressorNodeParameters>& v) {
    std::array<float, kCompressorNodeParameters> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(v[i]);
    return out;
}

// The braces fill the record by position, so this order must match its fields. Listen becomes a
// switch: 0.5 gives 1 and 0.49 gives 0.
CompressorParameters key_settings(const std::array<float, kCompressorNodeParameters>& v) {
    return {v[KeyLowCut], v[KeyHighCut], v[RmsAverage],    v[Blend],
            v[ReductionLimit], v[Hold], v[ProgramRelease], v[Link],
            static_cast<std::uint8_t>(v[Listen] >= 0.5f ? 1 : 0)};
}

// Compares the half-open range [from, to), so (0, 6) covers the six curve slots and leaves out the
// mix.
bool differ(const std::array<float, kCompressorNodeParameters>& a, const std::array<float, kCompressorNodeParameters>& b,
            std::size_t from, std::size_t to) {
    return !std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
}

}  // namespace

CompressorCurve compressor_curve_of(std::span<const float, 6> d) { return {d[0], d[1], d[2], d[3], d[4], d[5]}; }

// The constructor takes only the curve; the key settings need the second call before the node is
// complete.
CompressorNode new_compressor_node(float sample_rate, std::span<const double> values) {
    const auto block = initial_parameter_block<kCompressorNodeParameters>(NodeKindCode::Compressor, values, "compressor");
    const auto v = as_floats(block);
    CompressorNode node{v, new_compressor(sample_rate, compressor_curve_of(std::span(v).first<6>())), v[Mix]};
    set_compressor_parameters(node.engine, key_settings(v));
    return node;
}

void update_compressor_node(CompressorNode& node, const ParameterBlock<kCompressorNodeParameters>& values) {
    // Non-finite values keep what the engine has, so the exact comparisons below stay meaningful.
    ParameterBlock<kCompressorNodeParameters> previous;
    std::copy(node.applied.begin(), node.applied.end(), previous.begin());
    // Narrowed to float before comparing, because node.applied holds floats: a double 0.1 would
    // never equal its stored float.
    const auto v = as_floats(sanitize_parameter_block(NodeKindCode::Compressor, values, previous));
    if (differ(v, node.applied, 0, 6)) set_compressor_curve(node.engine, compressor_curve_of(std::span(v).first<6>()));
    if (differ(v, node.applied, KeyLowCut, kCompressorNodeParameters)) set_compressor_parameters(node.engine, key_settings(v));
    node.parallel_mix = v[Mix];
    node.applied = v;
}

std::pair<float, float> process_compressor_node_frame(CompressorNode& node, float left, float right) {
    left = std::isfinite(left) ? left : 0.0f;
    right = std::isfinite(right) ? right : 0.0f;
    // Runs even when the mix is 0, so the engine's state keeps following the input.
    const CompressorFrameResult r = process_compressor_frame(node.engine, left, right);
    const float c = node.parallel_mix;
    float out_left = left;
    float out_right = right;
    // The exact ends skip the blend. In between, mix 0.25 with gain 0.5 gives 0.75 + 0.125 = 0.875
    // of the input.
    if (c == 1.0f) {
        out_left = r.gain_left * left;
        out_right = r.gain_right * right;
    } else if (c != 0.0f) {
        out_left = left * (1.0f - c) + r.gain_left * left * c;
        out_right = right * (1.0f - c) + r.gain_right * right * c;
    }
    const float l = r.listen;
    if (l == 0.0f) return {out_left, out_right};
    if (l == 1.0f) return {r.sidechain_left, r.sidechain_right};
    // Fades from the mixed output to the key signal while listen is between 0 and 1.
    return {out_left + (r.sidechain_left - out_left) * l, out_right + (r.sidechain_right - out_right) * l};
}

// The applied values and the parallel mix stay as they were.
void reset_compressor_node(CompressorNode& node) { reset_compressor(node.engine); }

}  // namespace fx
