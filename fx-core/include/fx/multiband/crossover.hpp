// Linkwitz-Riley crossover: two Butterworth state-variable low-pass sections in series give the
// fourth-order low band; the high band is the first section's all-pass minus that low band, so
// low + high is an all-pass of the input (no notch at the crossover).
//
//   auto xo = fx::new_crossover(48000.0f);
//   fx::set_crossover_frequency(xo, 800.0);
//   auto [low, high] = fx::split_crossover(xo, x);
#pragma once

#include <array>
#include <utility>

#include "fft/svf.hpp"
#include "fx/one_pole.hpp"

namespace fx {

struct LinkwitzRileyCrossover {
    std::array<fft::SvfState, 2> sections;
};

// Sections at the filter's own start frequency (1 kHz), Butterworth damping.
LinkwitzRileyCrossover new_crossover(float sample_rate);
// Redesigns both sections (the filter clamps the frequency to 20 Hz..0.45 * sample rate).
void set_crossover_frequency(LinkwitzRileyCrossover& crossover, double frequency);
// Takes `from`'s design and keeps `to`'s filter states: one tangent for a stereo pair.
void copy_crossover_design(const LinkwitzRileyCrossover& from, LinkwitzRileyCrossover& to);
void reset_crossover(LinkwitzRileyCrossover& crossover);

// `from`'s design (rate, cut-off, damping, coefficients) with `to`'s own integrator states.
inline void copy_svf_design(const fft::SvfState& from, fft::SvfState& to) {
    const double s1 = to.s1, s2 = to.s2;
    to = from;
    to.s1 = s1;
    to.s2 = s2;
}

namespace detail {
// One step of a section; returns (low, band) with both states flushed.
inline std::pair<double, double> step_crossover_section(fft::SvfState& s, double x) {
    const auto out = fft::step_svf(s, x);
    s.s1 = flush_subnormal(s.s1);
    s.s2 = flush_subnormal(s.s2);
    return {out.low, out.band};
}
}  // namespace detail

// (low, high) of one sample.
inline std::pair<double, double> split_crossover(LinkwitzRileyCrossover& crossover, double x) {
    const auto [low1, band1] = detail::step_crossover_section(crossover.sections[0], x);
    const double low = detail::step_crossover_section(crossover.sections[1], low1).first;
    return {low, x - 2.0 * crossover.sections[0].k * band1 - low};
}

}  // namespace fx
