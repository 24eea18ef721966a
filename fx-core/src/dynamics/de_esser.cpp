/*
 * Turns down a band around one frequency when that band grows loud, in stereo. Each frame
 * band-passes both channels, tracks the band's mean square, pulls it toward the louder channel and
 * hands its root to a gain computer; the resulting gain acts on the band, the whole signal or a
 * blend. Configuring compares the incoming block with the one stored in the node and derives again
 * just what moved.
 */
#include "fx/dynamics/de_esser.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/decibels.hpp"
#include "dsp/sample_rate.hpp"
#include "dsp/smoothing.hpp"
#include "fx/library_float.hpp"
#include "fx/one_pole.hpp"

namespace fx {
namespace {

enum Slot { Frequency, Q, Threshold, Ratio, MaxReduction, Attack, Release, Knee, RmsTime, Link, Split, Mix, Listen };

bool changed(const ParameterBlock<kDeEsserParameters>& a, const ParameterBlock<kDeEsserParameters>& b, std::size_t i) {
    return !(a[i] == b[i]);  // the NaN of a fresh node never compares equal
}

}  // namespace

DeEsser new_de_esser(float sample_rate, std::span<const double> values) {
    const auto block = initial_parameter_block<kDeEsserParameters>(NodeKindCode::DeEsser, values, "de-esser");
    DeEsser node;
    node.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    for (auto& band : node.bands) band = fft::new_svf(node.sample_rate);
    for (auto& gc : node.gain_computers) gc = new_gain_computer(node.sample_rate, CompressorCurve{});
    // NaN in every slot makes the configure call below treat each parameter as moved, so nothing
    // is left underived.
    node.values.fill(std::numeric_limits<double>::quiet_NaN());
    configure_de_esser(node, block);
    return node;
}

void configure_de_esser(DeEsser& node, const ParameterBlock<kDeEsserParameters>& incoming) {
    if (same_parameter_block(incoming, node.values)) return;  // the common frame: nothing moved, nothing to sanitise
    ParameterBlock<kDeEsserParameters> previous = node.values;
    // The block is filled and replaced as a whole, so slot 0 speaks for all. The defaults stand in
    // because NaN is no use as a previous value.
    if (std::isnan(previous[0])) default_parameters(NodeKindCode::DeEsser, previous);
    const auto v = sanitize_parameter_block(NodeKindCode::DeEsser, incoming, previous);
    // Compares with node.values, not previous: on a fresh node previous holds defaults, and a
    // value equal to its default would be skipped.
    const auto moved = [&](std::size_t i) { return changed(v, node.values, i); };
    if (moved(Frequency) || moved(Q)) {
        for (auto& band : node.bands) fft::set_svf(band, v[Frequency], v[Q]);
    }
    if (moved(Threshold) || moved(Ratio) || moved(MaxReduction) || moved(Attack) || moved(Release) || moved(Knee)) {
        const auto f = [&](std::size_t i) { return static_cast<float>(v[i]); };
        const CompressorCurve curve{f(Threshold), f(Ratio), f(Attack), f(Release), f(Knee), 0.0f};
        for (auto& gc : node.gain_computers) configure_gain_computer(gc, curve);
        // The smallest linear gain allowed: 12 dB of reduction gives about 0.25.
        node.floor = db_gain_product_float(-v[MaxReduction]);
    }
    if (moved(RmsTime)) node.rms_coeff = static_cast<float>(dsp::time_constant_coefficient_ms(v[RmsTime], static_cast<double>(node.sample_rate)));
    node.values = v;
}

std::pair<float, float> process_de_esser_frame(DeEsser& node, float left, float right) {
    // A NaN or infinity would stay in the recursive filter and mean-square states, so it enters as
    // silence.
    const std::array<float, 2> in = {std::isfinite(left) ? left : 0.0f, std::isfinite(right) ? right : 0.0f};
    std::array<float, 2> band{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        fft::SvfState& s = node.bands[ch];
        const auto out = fft::step_svf(s, in[ch]);
        s.s1 = flush_subnormal(s.s1);
        s.s2 = flush_subnormal(s.s2);
        // The band output peaks at 1/k, so the factor k gives unity gain at the centre.
        band[ch] = static_cast<float>(s.k * out.band);
        float& ms = node.mean_squares[ch];
        ms = flush_subnormal(ms + (band[ch] * band[ch] - ms) * node.rms_coeff);
    }
    const auto& v = node.values;
    const float link = static_cast<float>(v[Link]);
    const float split = static_cast<float>(v[Split]);
    const float mix = static_cast<float>(v[Mix]);
    const float listen = static_cast<float>(v[Listen]);
    const float ms_max = std::max(node.mean_squares[0], node.mean_squares[1]);
    std::array<float, 2> out{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        // Link 0 keeps the channel's own level, 1 takes the louder one: 0.01 beside 0.04 at link
        // 0.5 gives 0.025.
        const float ms = node.mean_squares[ch] + (ms_max - node.mean_squares[ch]) * link;
        const float state_db = step_gain_computer(node.gain_computers[ch], std::sqrt(std::max(ms, 0.0f)));
        const float gain = std::max(node.floor, dsp::db_to_gain(state_db));
        // With gain 0.5 and mix 1, split 1 subtracts half the band and split 0 halves the whole
        // input.
        const float y = in[ch] + (gain - 1.0f) * (split * band[ch] + (1.0f - split) * in[ch]) * mix;
        out[ch] = y + listen * (band[ch] - y);
    }
    return {out[0], out[1]};
}

// Clears signal memory only; parameters and derived coefficients stay, so no configure is needed
// afterwards.
void reset_de_esser(DeEsser& node) {
    for (auto& band : node.bands) band.s1 = band.s2 = 0.0;
    for (auto& gc : node.gain_computers) {
        gc.state = 0.0f;
        gc.adaptive_env = 0.0f;
        gc.hold_counter = 0;
    }
    node.mean_squares = {};
}

}  // namespace fx
