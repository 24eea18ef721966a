/*
 * Builds impulse responses for the built-in cabinet models from filters and noise alone, with no
 * recorded samples. A unit impulse plus a decaying, seeded noise tail is run in place through the
 * sections listed for the model, then the end is faded and the level normalized. The model number
 * indexes both tables below, so a new model needs a row in each, in the same position. Apart from
 * the model, only the sample rate affects the result, and equal arguments give the same samples.
 */
#include "rack/cabinet_ir.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "fx/convolution/partitioned_convolver.hpp"
#include "rack/filter_stage.hpp"
#include "support/internal_error.hpp"

namespace rack {
namespace {

// The decay is an exponent per second: with 240 the envelope has fallen to about 0.09 after 10 ms.
// A fixed seed makes the tail repeat from call to call.
struct NoiseTail {
    double amplitude;
    double decay_per_second;
    std::uint32_t seed;
};

constexpr std::array<NoiseTail, kBuiltinCabinetCount> kNoise{{
    {0.042, 240, 0x5150BEEF},
    {0.052, 210, 0x1960CAFE},
    {0.048, 200, 0xDEAD4120},
    {0.068, 165, 0xAC302120},
    {0.060, 175, 0xFE4D2120},
    {0.062, 175, 0x59B04100},
    {0.055, 185, 0xD00F1150},
}};

enum class Shape : std::uint8_t { HighPass, LowPass, Peak };

struct Section {
    Shape shape;
    double frequency;
    double gain_db;
    double q;
};

// High-pass and low-pass entries store 0 dB, because their designs take no gain.
constexpr Section hp(double f, double q) { return {Shape::HighPass, f, 0.0, q}; }
constexpr Section lp(double f, double q) { return {Shape::LowPass, f, 0.0, q}; }
constexpr Section pk(double f, double g, double q) { return {Shape::Peak, f, g, q}; }

// Holds vectors because the models have from 6 to 9 sections. The table is built on the first call
// and shared afterwards, so the reference stays valid.
const std::array<std::vector<Section>, kBuiltinCabinetCount>& model_sections() {
    static const std::array<std::vector<Section>, kBuiltinCabinetCount> table{{
        {hp(80, 0.72), lp(4850, 0.72), lp(5900, 0.707), lp(7200, 0.707), pk(108, 2.4, 0.95), pk(320, -3.4, 1.15),
         pk(860, -2, 1.05), pk(2200, 3.4, 0.95), pk(4050, -3.2, 2.5)},
        {hp(82, 0.72), lp(4450, 0.74), lp(5400, 0.707), lp(6600, 0.707), pk(116, 2.2, 0.95), pk(360, -2.6, 1.1),
         pk(820, -1.4, 1.1), pk(1550, 3, 1.0), pk(3750, -3, 2.2)},
        {hp(74, 0.74), lp(4750, 0.74), lp(5700, 0.707), lp(7000, 0.707), pk(98, 3, 0.92), pk(400, -4, 1.1),
         pk(950, -2.2, 1.05), pk(2400, 3.6, 1.0), pk(4200, -3.6, 2.5)},
        {hp(82, 0.72), lp(5500, 0.72), lp(6600, 0.707), pk(126, 3.4, 0.95), pk(680, -2.2, 1.05), pk(2550, 3, 1.15),
         pk(4300, -2.2, 2.0)},
        {hp(70, 0.72), lp(6400, 0.72), lp(7800, 0.707), pk(108, 3, 0.9), pk(620, -3.4, 1.05), pk(3400, 3.2, 1.25)},
        {hp(68, 0.74), lp(4650, 0.76), lp(5600, 0.707), pk(112, 4.2, 0.92), pk(420, -1.8, 1.05), pk(1100, 1.6, 1.0),
         pk(2350, 1.6, 1.15), pk(3900, -2.8, 2.1)},
        {hp(50, 0.76), lp(3850, 0.8), lp(4600, 0.707), pk(78, 4.8, 0.92), pk(142, 3.4, 1.0), pk(520, -2, 1.0),
         pk(1750, 1.8, 1.1)},
    }};
    return table;
}

// Rates below 8000, 0 included, count as 8000, so the divisions by the rate are always defined.
double rate_of(std::uint32_t rate) { return static_cast<double>(std::max<std::uint32_t>(rate, 8000)); }

void check_model(std::uint8_t model) {
    support::require_invariant(model < kBuiltinCabinetCount, "built-in cabinet model is 0..6");
}

// One pass of the rack's filter stage over the samples, from a zero state.
void run_section(std::span<float> samples, const fft::BiquadCoefficientsF32& c) {
    BiquadState state;
    for (float& sample : samples) sample = process_biquad_sample(state, sample, c);
}

}  // namespace

std::size_t cabinet_ir_length(std::uint32_t rate) {
    // 42 ms of samples, 2016 at 48000. A rate of 8000 gives 336 and is raised to 512; 192000 gives
    // 8064 and is cut to 4096.
    return static_cast<std::size_t>(std::clamp(std::round(0.042 * rate_of(rate)), 512.0, 4096.0));
}

std::vector<fft::BiquadCoefficientsF32> design_cabinet_sections(std::uint8_t model, std::uint32_t rate) {
    check_model(model);
    const double fs = rate_of(rate);
    // Pass filter corners above 0.45 of the rate are pulled down to it: at 8000 a 4850 Hz low-pass
    // is designed at 3600 Hz.
    const double cap = std::max(0.45 * fs, 20.0);
    std::vector<fft::BiquadCoefficientsF32> out;
    for (const Section& s : model_sections()[model]) {
        switch (s.shape) {
            case Shape::HighPass: out.push_back(fft::to_f32(fft::design_highpass_biquad(std::min(cap, s.frequency), fs, s.q))); break;
            case Shape::LowPass: out.push_back(fft::to_f32(fft::design_lowpass_biquad(std::min(cap, s.frequency), fs, s.q))); break;
            case Shape::Peak:
                // A peak above what the rate can carry becomes a pass-through section.
                out.push_back(0.45 * fs >= s.frequency ? fft::to_f32(fft::design_peaking_biquad(s.frequency, s.gain_db, fs, s.q))
                                                       : fft::BiquadCoefficientsF32{});
                break;
        }
    }
    return out;
}

std::vector<float> cabinet_excitation(std::uint8_t model, std::uint32_t rate) {
    check_model(model);
    const double fs = rate_of(rate);
    const std::size_t n = cabinet_ir_length(rate);
    std::vector<float> impulse(n, 0.0f), noise(n, 0.0f);
    impulse[0] = 1.0f;
    // The noise stops at 22 ms, sample 1056 at 48000, or at the last sample when the response is
    // shorter than that.
    const std::size_t end = std::min(n - 1, static_cast<std::size_t>(std::round(0.022 * fs)));
    if (end > 12) {
        const NoiseTail& tail = kNoise[model];
        std::uint32_t state = tail.seed;
        // Samples 1 to 11 stay at zero even after smoothing, since the filters only look back.
        for (std::size_t i = 12; i < end; ++i) {
            // Relies on unsigned wrap-around at 2^32. The upper 24 bits are then mapped to -1 up
            // to just below 1.
            state = state * 1664525u + 1013904223u;
            const double r = static_cast<double>(state >> 8) * 0x1p-23 - 1.0;
            const double t = static_cast<double>(i) / fs;
            // The noise fades in over 1.2 ms: at 48000, sample 12 lies at 0.25 ms and gets about
            // 0.21 of the envelope.
            noise[i] = static_cast<float>(std::exp(-t * tail.decay_per_second) * std::min(t / 0.0012, 1.0) * r * tail.amplitude);
        }
    }
    const double cap = std::max(0.45 * fs, 20.0);
    const auto smoothing = fft::to_f32(fft::design_lowpass_biquad(std::min(cap, 1550.0), fs, 0.707));
    // Two passes double the slope, and their ringing carries the tail past `end`.
    run_section(noise, smoothing);
    run_section(noise, smoothing);
    for (std::size_t i = 0; i < n; ++i) impulse[i] += noise[i];
    return impulse;
}

std::vector<float> synthesize_cabinet_ir(std::uint8_t model, std::uint32_t rate) {
    std::vector<float> ir = cabinet_excitation(model, rate);
    for (const auto& section : design_cabinet_sections(model, rate)) run_section(ir, section);
    const std::size_t n = ir.size();
    // The length is at least 512, so n - 64 cannot wrap. The weight falls from 1 at j = 0 to
    // 1/4096 at j = 63, so the response does not break off with a step.
    for (std::size_t j = 0; j < 64; ++j) {
        const float fade = 1.0f - static_cast<float>(j) / 64.0f;
        ir[n - 64 + j] *= fade * fade;
    }
    // Done after the fade, so that the level is set from the samples actually returned.
    fx::normalize_cabinet_ir(ir, rate);
    return ir;
}

}  // namespace rack
