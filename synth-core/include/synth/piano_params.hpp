// Tone settings of the built-in modal piano. The player always uses the defaults; other values
// are sanitised once, when the piano is made.
#pragma once

namespace synth {

struct PianoParams {
    float brightness = 0.62f;   // 0..1: brightness low-pass cutoff and hammer width
    float hardness = 0.52f;     // 0..1: attack time, hammer noise length and level
    float decay = 0.68f;        // 0..1: scales prompt and aftersound decay times
    float spread = 0.72f;       // 0..1: key-dependent stereo position and oscillator detune
    float release_ms = 650.0f;  // 20..5000
    float tuning_cents = 0.0f;  // -100..100
    float gain = 0.9f;          // 0..4
    bool operator==(const PianoParams&) const = default;
};

// Each field clamped to its range; a non-finite field takes its default first.
PianoParams sanitize_piano_params(const PianoParams& params);

// The sample rate the piano computes with: non-finite gives 48000, and at least 8000.
float sanitize_piano_sample_rate(float sample_rate);

}  // namespace synth
