// Plate reverb (mono in, stereo out) on the classic plate delay lengths: predelay, four input
// diffusion allpasses, a four-line tank (delay, damping low-pass, DC blocker, modulated allpass)
// mixed by a scaled Householder matrix, two output allpasses per channel and a wet tone stage.
//
//   auto reverb = fx::new_dattorro_reverb(48000.0f);
//   reverb.decay = 0.85f; reverb.mix = 0.3f; reverb.predelay_ms = 20.0f;
//   fx::set_reverb_damping(reverb, 0.4f);
//   auto [l, r] = fx::process_dattorro_frame(reverb, l_in, r_in);
//   fx::process_dattorro_block(reverb, left, right);          // the same, a block in place
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "fx/move_only.hpp"
#include "fx/smoothing.hpp"
#include "fx/spatial/wet_tone.hpp"
#include "fx/storage.hpp"

namespace fx {

struct ReverbLayout {
    float sample_rate = 48000.0f;
    std::uint64_t predelay_length = 0;
    std::array<std::uint64_t, 4> input_allpass_lengths{};
    std::array<std::uint64_t, 4> tank_allpass_bases{};
    std::array<std::uint64_t, 4> tank_allpass_lengths{};  // base + depth + 1
    std::array<std::uint64_t, 4> tank_delay_lengths{};
    std::array<std::uint64_t, 2> output_allpass_lengths{};  // per channel: 677 then 913, scaled
    std::uint64_t modulation_depth = 0;
    std::array<float, 4> lfo_increments{};
    std::uint64_t total_bytes = 0;
    bool operator==(const ReverbLayout&) const = default;
};

std::expected<ReverbLayout, StorageError> plan_reverb_layout(float sample_rate);
std::uint64_t reverb_storage_bytes(float sample_rate);

// A delay line of the plate: a ring whose next push overwrites the sample `length` pushes old.
// It keeps no count of its non-zero samples (nothing asks the plate for one), which saves a
// third of the work of each of the seventeen pushes of a frame.
struct ReverbLine {
    std::vector<float> samples;
    std::uint64_t length = 0;
    std::uint64_t write_pos = 0;
};

struct ReverbAllpass {
    ReverbLine ring;  // the delay is the ring's length (plus modulation for the tank's)
    std::uint64_t base = 0;  // tank allpasses only
    float coefficient = 0.0f;
};

struct PlateReverb {
    std::array<ReverbAllpass, 4> tank_allpasses;
    std::array<ReverbAllpass, 4> input_allpasses;
    std::array<ReverbLine, 4> tank_delays;
    std::array<float, 4> damping_state{};
    std::array<float, 4> dc_state{};
    std::array<float, 4> lfo_phases{};
    std::array<float, 4> lfo_increments{};
    // Each line's modulation offset and the number of further frames it provably keeps (the
    // sine moves by at most the phase step per frame), so the sine is only taken near a change.
    std::array<std::uint64_t, 4> lfo_offsets{};
    std::array<std::uint32_t, 4> lfo_holds{};
    std::array<ReverbAllpass, 2> left_output;
    std::array<ReverbAllpass, 2> right_output;
    std::uint64_t modulation_depth = 0;
    ReverbLine predelay;
    WetToneStage post;
    float damping_coeff = 0.0f;
    float dc_coeff = 0.0f;
    SmoothedValue<float> input_diffusion{1.0f, 1.0f, 1.0f};
    SmoothedValue<float> tank_diffusion{1.0f, 1.0f, 1.0f};
    float decay = 0.8f;
    float damping = 0.4f;
    float mix = 0.3f;
    float predelay_ms = 20.0f;
    float fs = 48000.0f;
    // The predelay read distance and the predelay_ms and fs it was derived from (NaN: not yet).
    float predelay_ms_seen = std::numeric_limits<float>::quiet_NaN();
    float predelay_fs_seen = std::numeric_limits<float>::quiet_NaN();
    std::uint64_t predelay_back = 0;
    std::uint8_t running = 0;
    [[no_unique_address]] MoveOnly move_only;
};

PlateReverb new_dattorro_reverb(float sample_rate);
PlateReverb build_dattorro_reverb(const ReverbLayout& layout);
void set_reverb_damping(PlateReverb& reverb, float damping);
void set_reverb_diffusion(PlateReverb& reverb, float input, float tank);
void reset_dattorro_reverb(PlateReverb& reverb);
std::pair<float, float> process_dattorro_frame(PlateReverb& reverb, float left, float right);
// The frames of both spans in place (the shorter length), each with the bits process_dattorro_frame
// gives it; runs that stop short of every ring's end go stage by stage, four frames at a time
// where the frames are independent.
void process_dattorro_block(PlateReverb& reverb, std::span<float> left, std::span<float> right);
// Corner of the tank's damping low-pass in Hz for a damping amount.
inline float reverb_damping_corner(float damping) { return (1.0f - damping) * 9500.0f + 1500.0f; }

}  // namespace fx
