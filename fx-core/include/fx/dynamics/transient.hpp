// Transient shaper: a fast and a slow envelope follower per channel on an optionally high-passed
// detector tell attacks (fast above slow) from sustain (slow above fast); the input's gain is
// boosted or cut by the attack and sustain gains in proportion. The low cut acts on detection only.
//
//   auto ts = fx::new_transient_shaper(48000.0f, values);   // 8 values, descriptor order
//   auto [l, r] = fx::process_transient_frame(ts, l_in, r_in);
#pragma once

#include <array>
#include <span>
#include <utility>

#include "fx/parameter_block.hpp"

namespace fx {

inline constexpr std::size_t kTransientShaperParameters = 8;

struct TransientChannel {
    float low_pass = 0.0f;
    float fast = 0.0f;
    float slow = 0.0f;
};

struct TransientShaper {
    ParameterBlock<kTransientShaperParameters> values{};
    std::array<TransientChannel, 2> channels{};
    float sample_rate = 48000.0f;
    float fast_coeff = 1.0f;
    float slow_coeff = 1.0f;
    float low_cut_coeff = 0.0f;
    float output_gain = 1.0f;
};

TransientShaper new_transient_shaper(float sample_rate, std::span<const double> values);
void configure_transient_shaper(TransientShaper& node, const ParameterBlock<kTransientShaperParameters>& values);
std::pair<float, float> process_transient_frame(TransientShaper& node, float left, float right);
void reset_transient_shaper(TransientShaper& node);

}  // namespace fx
