// The four-times oversampler's state held in registers over a run of samples: the half-band
// stages' two branches side by side in two-lane vectors. The span functions in filter_stage.cpp
// use it, and so do modules whose curve feeds each value into the next: they run the whole
// path one sample at a time, so the oversampler's work overlaps the curve's serial chain.
#pragma once

#include <array>

#include "rack/filter_stage.hpp"

namespace rack::detail {

using D2 = double __attribute__((vector_size(16)));

// Section i's coefficients: lane 0 for branch A, lane 1 for branch B.
inline constexpr std::array<D2, 4> kCoefficients{{
    {0.04063346092419332, 0.15050512902267468},
    {0.3007570559918742, 0.46077450496145034},
    {0.6095243148961881, 0.7385038411188571},
    {0.8492238103920663, 0.9497427837050019},
}};

// A stage's state in registers. A section's previous input is the previous section's previous
// output (every step stores both), so beyond section 0 only the outputs are kept.
struct Lanes {
    D2 input0;
    std::array<D2, 4> output;
};

inline D2 load2(const std::array<double, 2>& v) { return D2{v[0], v[1]}; }

inline Lanes load(const HalfbandStage& stage) {
    return {load2(stage.input[0]),
            {load2(stage.output[0]), load2(stage.output[1]), load2(stage.output[2]), load2(stage.output[3])}};
}

inline void store(HalfbandStage& stage, const Lanes& lanes) {
    stage.input[0] = {lanes.input0[0], lanes.input0[1]};
    for (std::size_t i = 0; i < 4; ++i) {
        stage.output[i] = {lanes.output[i][0], lanes.output[i][1]};
        if (i > 0) stage.input[i] = stage.output[i - 1];
    }
}

// Runs both branches of a stage, branch A on lane 0 of x and branch B on lane 1:
// y = c (x - previous output) + previous input, through four sections.
inline D2 run_branches(Lanes& s, D2 x) {
    const D2 y0 = kCoefficients[0] * (x - s.output[0]) + s.input0;
    const D2 y1 = kCoefficients[1] * (y0 - s.output[1]) + s.output[0];
    const D2 y2 = kCoefficients[2] * (y1 - s.output[2]) + s.output[1];
    const D2 y3 = kCoefficients[3] * (y2 - s.output[3]) + s.output[2];
    s.input0 = x;
    s.output = {y0, y1, y2, y3};
    return y3;
}

// One output of a down stage from an input pair: branch A on the first sample, averaged with
// branch B's result for the previous pair's second sample.
inline double decimate_pair(Lanes& s, double& held, double first, double second) {
    const D2 y = run_branches(s, D2{first, second});
    const double b = held;
    held = y[1];
    return (y[0] + b) / 2.0;
}

struct UpLanes {
    Lanes up1, up2;
    explicit UpLanes(const HalfbandOversampler& os) : up1(load(os.up1)), up2(load(os.up2)) {}
    void store_to(HalfbandOversampler& os) const {
        store(os.up1, up1);
        store(os.up2, up2);
    }
    template <typename Out>
    void run(double x, Out* out) {
        const D2 hg = run_branches(up1, D2{x, x});
        const D2 s01 = run_branches(up2, D2{hg[0], hg[0]});
        const D2 s23 = run_branches(up2, D2{hg[1], hg[1]});
        out[0] = static_cast<Out>(s01[0]);
        out[1] = static_cast<Out>(s01[1]);
        out[2] = static_cast<Out>(s23[0]);
        out[3] = static_cast<Out>(s23[1]);
    }
};

struct DownLanes {
    Lanes down1, down2;
    double held1, held2;
    explicit DownLanes(const HalfbandOversampler& os)
        : down1(load(os.down1.branches)), down2(load(os.down2.branches)), held1(os.down1.held), held2(os.down2.held) {}
    void store_to(HalfbandOversampler& os) const {
        store(os.down1.branches, down1);
        store(os.down2.branches, down2);
        os.down1.held = held1;
        os.down2.held = held2;
    }
    template <typename In>
    double run(const In* t) {
        const double u0 = decimate_pair(down1, held1, t[0], t[1]);
        const double u1 = decimate_pair(down1, held1, t[2], t[3]);
        return decimate_pair(down2, held2, u0, u1);
    }
};

}  // namespace rack::detail
