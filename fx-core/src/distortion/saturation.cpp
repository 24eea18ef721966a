#include "fx/distortion/saturation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <xmmintrin.h>

#include "dsp/decibels.hpp"
#include "dsp/sample_rate.hpp"
#include "dsp/smoothing.hpp"
#include "fx/library_float.hpp"
#include "fx/one_pole.hpp"

namespace fx {
namespace {

enum Slot { Drive, Bias, Curve, LowCut, HighCut, Compensation, OutputGain, Mix };

// saturation_shape on four oversampled samples, lane by lane the scalar operations in their
// order (square roots and divisions round alike in lanes; maxps(lo, x) and minps(hi, .) keep x
// where std::clamp does).
__m128 saturation_shape_lanes(__m128 x, __m128 curve) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 a = _mm_div_ps(x, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), one)));
    const __m128 t = _mm_min_ps(one, _mm_max_ps(_mm_set1_ps(-1.0f), x));
    const __m128 cubic = _mm_sub_ps(t, _mm_div_ps(_mm_mul_ps(_mm_mul_ps(t, t), t), _mm_set1_ps(3.0f)));
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(cubic, a), curve), a);
}

bool moved(const SaturationNode& n, std::size_t i) {
    return std::bit_cast<std::uint64_t>(n.values[i]) != std::bit_cast<std::uint64_t>(n.applied[i]);
}

// Drive, bias and the curve on one channel's four oversampled samples.
void shape_oversampled(const SaturationNode& n, std::array<float, 4>& up) {
    const float bias = static_cast<float>(n.values[Bias]);
    const float curve = static_cast<float>(n.values[Curve]);
    const __m128 driven = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(up.data()), _mm_set1_ps(n.drive_gain)), _mm_set1_ps(bias));
    const __m128 shaped = saturation_shape_lanes(driven, _mm_set1_ps(curve));
    _mm_storeu_ps(up.data(), _mm_sub_ps(shaped, _mm_set1_ps(n.bias_offset)));
}

// One channel's shaped sample w (back at the base rate) through the cuts, gain and mix against
// its delayed dry sample; x goes into the dry delay.
float finish_channel(const SaturationNode& n, SaturationChannel& ch, float x, float w) {
    float& slot = ch.dry[n.dry_position];
    const float dry = slot;
    slot = x;
    if (n.low_cut_coeff != 0.0f) {
        ch.low_cut_state = flush_subnormal(ch.low_cut_state + (w - ch.low_cut_state) * n.low_cut_coeff);
        w -= ch.low_cut_state;
    } else {
        ch.low_cut_state = 0.0f;
    }
    ch.high_cut_state = flush_subnormal(ch.high_cut_state + (w - ch.high_cut_state) * n.high_cut_coeff);
    w = ch.high_cut_state;
    const float m = static_cast<float>(n.values[Mix]);
    if (m == 0.0f) return dry;
    w *= n.output_gain;
    return m == 1.0f ? w : dry + m * (w - dry);
}

}  // namespace

float saturation_shape(float x, float curve) {
    const float a = x / std::sqrt(x * x + 1.0f);
    const float t = std::clamp(x, -1.0f, 1.0f);
    const float cubic = t - t * t * t / 3.0f;
    return (cubic - a) * curve + a;
}

SaturationNode new_saturation_node(float sample_rate, std::span<const double> values) {
    SaturationNode node;
    node.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    node.applied.fill(std::numeric_limits<double>::quiet_NaN());
    update_saturation(node, initial_parameter_block<kSaturationParameters>(NodeKindCode::Saturation, values, "saturation"));
    return node;
}

void update_saturation(SaturationNode& node, const ParameterBlock<kSaturationParameters>& incoming) {
    if (same_parameter_block(incoming, node.applied)) return;  // the common frame: nothing moved, nothing to sanitise
    node.values = sanitize_parameter_block(NodeKindCode::Saturation, incoming, node.values);
    const double fs = node.sample_rate;
    const double* v = node.values.data();
    if (moved(node, Drive)) node.drive_gain = db_gain_float(v[Drive]);
    if (moved(node, Bias) || moved(node, Curve)) {
        node.bias_offset = saturation_shape(static_cast<float>(v[Bias]), static_cast<float>(v[Curve]));
    }
    if (moved(node, LowCut)) node.low_cut_coeff = static_cast<float>(dsp::one_pole_lowpass_coefficient(v[LowCut], fs));
    if (moved(node, HighCut)) node.high_cut_coeff = exact_3db_lowpass_coefficient(v[HighCut], fs);
    if (moved(node, Drive) || moved(node, Compensation) || moved(node, OutputGain)) {
        node.output_gain = db_gain_float(v[OutputGain] - std::max(v[Drive], 0.0) * v[Compensation]);
    }
    node.applied = node.values;
}

std::pair<float, float> process_saturation_frame(SaturationNode& node, float left, float right) {
    auto& [cl, cr] = node.channels;
    const std::array<float, 2> x = {std::isfinite(left) ? left : 0.0f, std::isfinite(right) ? right : 0.0f};
    // Both channels through their oversamplers in one call, so their FIR chains overlap.
    auto up = upsample_four_pair(cl.oversampler, cr.oversampler, x[0], x[1]);
    for (auto& lanes : up) shape_oversampled(node, lanes);
    const auto w = downsample_four_pair(cl.oversampler, cr.oversampler, up);
    const float l = finish_channel(node, cl, x[0], w[0]);
    const float r = finish_channel(node, cr, x[1], w[1]);
    node.dry_position = node.dry_position + 1 == kFirOversamplerLatency ? 0 : node.dry_position + 1;
    return {l, r};
}

void reset_saturation(SaturationNode& node) {
    node.channels = {};
    node.dry_position = 0;
}

}  // namespace fx
