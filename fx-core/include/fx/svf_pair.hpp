// A stereo pair of state-variable filter sections that run one design, stepped side by side in
// two lanes: each lane performs fft::step_svf's operations in its order and flushes its states
// as fx::flush_subnormal does, so both channels come out bit for bit as they would one at a time.
//
//   const fx::SvfLanes x = {left, right};
//   const auto out = fx::step_svf_pair(left_section, right_section, x);   // out.low[0] is the left's
#pragma once


#include "fft/svf.hpp"
#include "fx/one_pole.hpp"

namespace fx {

using SvfLanes = DoubleLanes;

struct SvfLaneOutputs {
    SvfLanes low;
    SvfLanes band;
    SvfLanes high;
};

// One step of both sections with the left's coefficients (the caller keeps both on one design);
// the states are flushed.
inline SvfLaneOutputs step_svf_pair(fft::SvfState& left, fft::SvfState& right, SvfLanes x) {
    SvfLanes s1 = {left.s1, right.s1}, s2 = {left.s2, right.s2};
    const double a1 = left.a1, a2 = left.a2, a3 = left.a3;
    const SvfLanes d = x - s2;
    const SvfLanes band = a1 * s1 + a2 * d;
    const SvfLanes low = s2 + a2 * s1 + a3 * d;
    s1 = flush_subnormal_lanes(2.0 * band - s1);
    s2 = flush_subnormal_lanes(2.0 * low - s2);
    left.s1 = s1[0];
    right.s1 = s1[1];
    left.s2 = s2[0];
    right.s2 = s2[1];
    return {low, band, x - left.k * band - low};
}

}  // namespace fx
