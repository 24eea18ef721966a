/*
 * Shifts the pitch of a mono signal and mixes it with the dry input. The controls set the shift
 * and a mix target, and processing glides the mix toward that target sample by sample.
 */
#include "rack/modules/drop_pitch.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/smoothing.hpp"
#include "rack/filter_stage.hpp"

namespace rack {

DropPitchModule::DropPitchModule(float sample_rate)
    : shifter_(fx::new_pitch_shifter(module_sample_rate(sample_rate))),
      mix_coefficient_(dsp::smoothing_coefficient_seconds(0.012f, module_sample_rate(sample_rate))) {}

void DropPitchModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    mode_ = round_choice(control_value(values, row, "mode"));
    const float detune = std::clamp(control_value(values, row, "detune"), -50.0f, 50.0f);
    const float semitones = std::clamp(control_value(values, row, "semitones"), -12.0f, 12.0f);
    // Detune is in hundredths of a semitone. Mode 1 ignores the semitone control: detune 25 gives
    // -11.75.
    const float shift = detune / 100.0f + (mode_ == 1 ? -12.0f : semitones);
    // A NaN shift is the shifter's to refuse; it keeps the shift it has.
    if (std::isfinite(shift)) fx::set_pitch_shift_semitones(shifter_, shift);
    float mix = std::clamp(control_value(values, row, "mix"), 0.0f, 1.0f);
    // Mode 2 turns a full mix of 1 into 0.55, so some dry signal remains.
    if (mode_ == 2) mix = std::clamp(0.55f * mix, 0.0f, 0.7f);
    if (std::isfinite(mix)) mix_target_ = mix;
}

void DropPitchModule::process_mono(std::span<float> buffer) {
    for (float& x : buffer) {
        if (!std::isfinite(x)) x = 0.0f;  // the shifter's window would hold it for 60 ms
        // The shifter runs even at mix 0, so its history stays current.
        const float y = fx::process_pitch_shifter_sample(shifter_, x);
        mix_ = dsp::one_pole_step(mix_, mix_target_, mix_coefficient_);
        x = std::clamp(mix_ * y + (1.0f - mix_) * x, -1.8f, 1.8f);
    }
}

void DropPitchModule::reset() {
    fx::reset_pitch_shifter(shifter_);
    // Starts at the target, so no glide is heard after a reset.
    mix_ = mix_target_;
}

}  // namespace rack
