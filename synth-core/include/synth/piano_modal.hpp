// The modal model of one piano note: up to 20 partials of a stiff string, each sounded by two
// slightly detuned oscillators (complex rotations in f64) panned apart, with a prompt and an
// aftersound decay, a release decay, a band-limited hammer noise and a brightness low-pass.
//
//   synth::ModalVoice modal(48000.0f, params);
//   synth::strike_modal_voice(modal, 60, 0.0f, 0.8f);
//   while (modal.active) { auto [l, r] = synth::render_modal_frame(modal); ... }
//
// A voice is made once and reused: striking an active voice adds the new strike to the sounding
// partials (phases kept); it deactivates itself once nothing is audible.
#pragma once

#include <array>
#include <cstdint>

#include "synth/piano_params.hpp"

namespace synth {

inline constexpr std::size_t kModalPartials = 20;

struct StereoFrame {
    float left = 0.0f;
    float right = 0.0f;
    bool operator==(const StereoFrame&) const = default;
};

// Per-partial state, one array per field so that the render runs several partials per vector
// instruction. Oscillator 1 is tuned down, oscillator 2 up; both are unit complex rotations.
template <typename T>
struct alignas(16) PartialArray : std::array<T, kModalPartials> {};

struct ModalPartials {
    PartialArray<double> osc1_x{}, osc1_y{}, osc2_x{}, osc2_y{};
    PartialArray<double> osc1_sin{}, osc1_cos{}, osc2_sin{}, osc2_cos{};
    PartialArray<float> envelope{};
    PartialArray<float> prompt{};  // fast-decaying share of the amplitude
    PartialArray<float> after{};   // slow-decaying share
    PartialArray<float> d_prompt{}, d_after{}, d_release{};
};

struct HammerNoise {
    std::uint32_t index = 0;
    std::uint32_t length = 0;
    float lowpass1 = 0.0f;
    float lowpass2 = 0.0f;
    float highpass = 0.0f;
    float lowpass_coeff = 0.0f;
    float highpass_coeff = 0.0f;
    std::uint32_t seed = 1;
    std::uint32_t strikes = 0;
};

struct ModalVoice {
    // `sample_rate` and `params` are taken as given; the piano sanitises both before.
    ModalVoice(float sample_rate, const PianoParams& params);
    // Sounding state is never duplicated by accident; voices move into their pool.
    ModalVoice(const ModalVoice&) = delete;
    ModalVoice& operator=(const ModalVoice&) = delete;
    ModalVoice(ModalVoice&&) noexcept = default;
    ModalVoice& operator=(ModalVoice&&) noexcept = default;

    ModalPartials partials;
    std::size_t mode_count = 0;
    float sample_rate;
    PianoParams params;
    float detune = 0.0f;  // cents
    float energy = 0.0f;  // velocity squared
    float velocity = 0.0f;
    float env_coeff;
    float out_coeff = 0.5f;
    float out_left = 0.0f;
    float out_right = 0.0f;
    float gain_left = 1.0f;
    float gain_right = 1.0f;
    HammerNoise noise;
    std::uint8_t key = 60;
    bool active = false;
    bool released = false;
};

// Starts (or adds) a note. A velocity of 0 (or non-finite) only releases an active voice.
void strike_modal_voice(ModalVoice& modal, std::uint8_t key, float detune_cents, float velocity);
// Switches the partials to their release decays.
void release_modal_voice(ModalVoice& modal);
// Inactive, not released, every partial, envelope, noise and output state cleared.
void silence_modal_voice(ModalVoice& modal);
// One stereo sample; (0, 0) when inactive.
StereoFrame render_modal_frame(ModalVoice& modal);

}  // namespace synth
