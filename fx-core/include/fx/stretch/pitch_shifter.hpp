// Mono two-tap delay-line pitch shifter, up to two octaves either way: two read taps sweep a
// 60 ms window half a sweep apart and are crossfaded with raised-cosine windows.
//
//   auto ps = fx::new_pitch_shifter(48000.0f);
//   fx::set_pitch_shift_semitones(ps, 12.0f);
//   float y = fx::process_pitch_shifter_sample(ps, x);
#pragma once

#include <cstdint>
#include <vector>

#include "fx/move_only.hpp"

namespace fx {

struct PitchShifter {
    std::vector<float> buffer;  // 4 * window samples
    std::uint64_t window = 0;
    std::uint64_t write_position = 0;
    float fs = 48000.0f;
    float phase = 0.0f;
    float semitones = 0.0f;
    float ratio = 1.0f;
    float step = 0.0f;
    [[no_unique_address]] MoveOnly move_only;
};

PitchShifter new_pitch_shifter(float sample_rate);
void set_pitch_shift_semitones(PitchShifter& shifter, float semitones);
float process_pitch_shifter_sample(PitchShifter& shifter, float x);
// Silence and phase 0; the rack's reset.
void reset_pitch_shifter(PitchShifter& shifter);

}  // namespace fx
