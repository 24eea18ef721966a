// Biquad filter design (Audio EQ Cookbook forms): peaking, low shelf, high shelf, low-pass and
// high-pass coefficients for the effects and the guitar rack, plus a cached stage that sanitises
// user parameters and redesigns only when they change.
//
//   auto c = fft::design_peaking_biquad(1000.0, 6.0, 48000.0, 0.7);
//   // y = b0*x + b1*x1 + b2*x2 - a1*y1 - a2*y2
//   auto stage = fft::new_biquad_stage(48000.0f, {1000.0, 6.0, 0.7, 0});
//   fft::update_biquad_stage(stage, params);   // cheap when nothing changed
#pragma once

#include <array>
#include <cstdint>

namespace fft {

// Five coefficients already divided by the cookbook's a0. The default is the identity.
struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    bool operator==(const BiquadCoefficients&) const = default;
};

// The same five values rounded to 32-bit floats.
struct BiquadCoefficientsF32 {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    bool operator==(const BiquadCoefficientsF32&) const = default;
};

inline BiquadCoefficientsF32 to_f32(const BiquadCoefficients& c) {
    return {static_cast<float>(c.b0), static_cast<float>(c.b1), static_cast<float>(c.b2),
            static_cast<float>(c.a1), static_cast<float>(c.a2)};
}

// Filter types of `BiquadParams::filter_type`; any other value designs a peaking filter.
enum class BiquadType : std::uint8_t { Peaking = 0, LowShelf = 1, HighShelf = 2, LowPass = 3, HighPass = 4 };

struct BiquadParams {
    double frequency = 1000.0;
    double gain_db = 0.0;
    double q = 0.707;
    std::uint8_t filter_type = 0;
    bool operator==(const BiquadParams&) const = default;
};

// Cached stage: memory holds two channels of {x1, x2, y1, y2} for the user's filtering; a
// redesign never clears it.
struct BiquadStage {
    std::array<std::array<double, 4>, 2> memory{};
    double sample_rate = 48000.0;
    BiquadCoefficients coefficients;
    double frequency = 1000.0;
    double gain_db = 0.0;
    double q = 0.707;
    std::uint8_t filter_type = 0;
    std::uint64_t designs = 0;  // how many times the stage designed coefficients
};

BiquadCoefficients design_peaking_biquad(double frequency, double gain_db, double sample_rate, double q);
BiquadCoefficients design_low_shelf_biquad(double frequency, double gain_db, double sample_rate, double q);
BiquadCoefficients design_high_shelf_biquad(double frequency, double gain_db, double sample_rate, double q);
BiquadCoefficients design_lowpass_biquad(double frequency, double sample_rate, double q);
BiquadCoefficients design_highpass_biquad(double frequency, double sample_rate, double q);
BiquadCoefficientsF32 design_peaking_biquad_f32(float frequency, float gain_db, float sample_rate, float q);
BiquadCoefficientsF32 design_highpass_biquad_f32(float frequency, float sample_rate, float q);
BiquadCoefficients design_biquad(const BiquadParams& params, double sample_rate);

BiquadStage new_biquad_stage(float sample_rate, const BiquadParams& params);
void update_biquad_stage(BiquadStage& stage, const BiquadParams& params);

}  // namespace fft
