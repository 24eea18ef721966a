/*
 * Runs the four-times half-band oversampler up or down, for one sample or a whole span. Each
 * function loads the state into lanes and must store it back, or the next call would resume from
 * stale filter history.
 */
#include "rack/filter_stage.hpp"

#include "dsp/sample_rate.hpp"
#include "halfband_lanes.hpp"

namespace rack {

using detail::DownLanes;
using detail::UpLanes;

std::array<double, 4> upsample_four(HalfbandOversampler& os, double x) {
    UpLanes lanes(os);
    std::array<double, 4> out;
    lanes.run(x, out.data());
    lanes.store_to(os);
    return out;
}

double downsample_four(HalfbandOversampler& os, const std::array<double, 4>& t) {
    DownLanes lanes(os);
    const double y = lanes.run(t.data());
    lanes.store_to(os);
    return y;
}

void upsample_four(HalfbandOversampler& os, std::span<const float> in, std::span<float> out) {
    UpLanes lanes(os);
    // Ten output places take two inputs; the last two places stay unwritten.
    const std::size_t count = std::min(in.size(), out.size() / 4);
    for (std::size_t i = 0; i < count; ++i) lanes.run(in[i], &out[4 * i]);
    lanes.store_to(os);
}

void downsample_four(HalfbandOversampler& os, std::span<const float> in, std::span<float> out) {
    DownLanes lanes(os);
    // Only whole groups of four count, so ten inputs give two outputs.
    const std::size_t count = std::min(in.size() / 4, out.size());
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(lanes.run(&in[4 * i]));
    lanes.store_to(os);
}

float module_sample_rate(float sample_rate) {
    return dsp::sanitize_sample_rate_at_least(sample_rate, dsp::kMinSampleRate);
}

}  // namespace rack
