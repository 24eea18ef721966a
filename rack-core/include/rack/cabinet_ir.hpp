// Built-in cabinet impulse responses. Nothing is stored: each of the seven speaker cabinets is
// synthesised at the module's sample rate from a unit impulse, a short seeded noise tail and a
// per-model chain of high-pass, low-pass and peaking sections, then faded and normalised.
//
//   std::vector<float> ir = rack::synthesize_cabinet_ir(0, 48000);   // "V30 4x12", 2016 samples
//   auto conv = fx::build_partitioned_convolver(ir, 128);
//
// Building allocates; it runs when a cabinet module is created, never on the audio thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fft/biquad.hpp"

namespace rack {

inline constexpr std::uint8_t kBuiltinCabinetCount = 7;

// Display names of the built-in models, by model index 0..6.
inline constexpr std::array<std::string_view, kBuiltinCabinetCount> kCabinetModelNames{
    "V30 4×12", "Greenback 4×12", "Recto OS 4×12", "British 2×12", "Twin 2×12", "Tweed 4×10", "Doom 1×15"};

// N = clamp(round(0.042 * fs), 512, 4096) with fs = max(rate, 8000).
std::size_t cabinet_ir_length(std::uint32_t rate);

// The model's filter sections at a rate, in order, as 32-bit coefficients; peaks above
// 0.45 * fs are identity sections. `model` must be 0..6 (support::InternalError otherwise).
std::vector<fft::BiquadCoefficientsF32> design_cabinet_sections(std::uint8_t model, std::uint32_t rate);

// The unfiltered excitation: a unit impulse at sample 0 plus the model's seeded noise tail (from
// sample 12 to 22 ms, exponentially decaying after a 1.2 ms fade-in), smoothed by two passes of a
// 1550 Hz low-pass.
std::vector<float> cabinet_excitation(std::uint8_t model, std::uint32_t rate);

std::vector<float> synthesize_cabinet_ir(std::uint8_t model, std::uint32_t rate);

}  // namespace rack
