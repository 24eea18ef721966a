// Trapezoidal state-variable filter (Simper form): one structure gives low-pass, band-pass,
// high-pass, all-pass and bell outputs. The setters recompute the tangent only when the cutoff
// changes and the coefficients only when cutoff or damping change, so they may run per sample.
//
//   auto svf = fft::new_svf(48000.0f);
//   fft::set_svf(svf, 800.0, 0.707);
//   auto out = fft::step_svf(svf, x);   // out.low, out.band, out.high
#pragma once

namespace fft {

struct SvfState {
    double sample_rate = 48000.0;
    double frequency = 1000.0;
    double k = 1.0;
    double g = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
};

struct SvfOutputs {
    double low;
    double band;
    double high;
};

SvfState new_svf(float sample_rate);
void set_svf(SvfState& state, double frequency, double q);
// Returns the bell's mix factor A^2 - 1 (also when nothing changed).
double set_svf_bell(SvfState& state, double frequency, double q, double gain_db);

// One sample: advances both integrators and returns low, band and high-pass outputs. All-pass is
// x - 2k*band and bell x + (A^2 - 1)*k*band, formed by the caller.
inline SvfOutputs step_svf(SvfState& s, double x) {
    const double d = x - s.s2;
    const double band = s.a1 * s.s1 + s.a2 * d;
    const double low = s.s2 + s.a2 * s.s1 + s.a3 * d;
    s.s1 = 2.0 * band - s.s1;
    s.s2 = 2.0 * low - s.s2;
    return {low, band, x - s.k * band - low};
}

}  // namespace fft
