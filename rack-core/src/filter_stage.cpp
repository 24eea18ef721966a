#include "rack/filter_stage.hpp"

#include "dsp/sample_rate.hpp"

namespace rack {
namespace {

using D2 = double __attribute__((vector_size(16)));

// Section i's coefficients: lane 0 for branch A, lane 1 for branch B.
constexpr std::array<D2, 4> kCoefficients{{
    {0.04063346092419332, 0.15050512902267468},
    {0.3007570559918742, 0.46077450496145034},
    {0.6095243148961881, 0.7385038411188571},
    {0.8492238103920663, 0.9497427837050019},
}};

// Runs both branches of a stage, branch A on lane 0 of x and branch B on lane 1:
// y = c (x - previous output) + previous input, through four sections.
inline D2 run_branches(HalfbandStage& stage, D2 x) {
    for (std::size_t i = 0; i < 4; ++i) {
        const D2 previous_input{stage.input[i][0], stage.input[i][1]};
        const D2 previous_output{stage.output[i][0], stage.output[i][1]};
        const D2 y = kCoefficients[i] * (x - previous_output) + previous_input;
        stage.input[i] = {x[0], x[1]};
        stage.output[i] = {y[0], y[1]};
        x = y;
    }
    return x;
}

// One output of a down stage from an input pair: branch A on the first sample, averaged with
// branch B's result for the previous pair's second sample.
inline double decimate_pair(HalfbandDownStage& stage, double first, double second) {
    const D2 y = run_branches(stage.branches, D2{first, second});
    const double b = stage.held;
    stage.held = y[1];
    return (y[0] + b) / 2.0;
}

}  // namespace

std::array<double, 4> upsample_four(HalfbandOversampler& os, double x) {
    const D2 hg = run_branches(os.up1, D2{x, x});
    const D2 s01 = run_branches(os.up2, D2{hg[0], hg[0]});
    const D2 s23 = run_branches(os.up2, D2{hg[1], hg[1]});
    return {s01[0], s01[1], s23[0], s23[1]};
}

double downsample_four(HalfbandOversampler& os, const std::array<double, 4>& t) {
    const double u0 = decimate_pair(os.down1, t[0], t[1]);
    const double u1 = decimate_pair(os.down1, t[2], t[3]);
    return decimate_pair(os.down2, u0, u1);
}

float module_sample_rate(float sample_rate) {
    return std::isfinite(sample_rate) ? std::max(sample_rate, dsp::kMinSampleRate) : dsp::kFallbackSampleRate;
}

}  // namespace rack
