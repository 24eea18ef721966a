// Room and acoustic room reverb: predelay, early reflections, three all-pass diffusers per channel
// and an eight-line feedback delay network. The four ring banks are sized for room size 2 plus the
// modulation room, so no parameter change ever needs more memory. The acoustic room is the same
// engine with two extra reflections, three-band decay, reflection and tail widths, crossfaded
// predelay and size changes and input ducking.
//
//   auto plan = fx::plan_room_storage(48000.0f);
//   auto room = fx::new_room_reverb(*plan, values);         // 13 room values, descriptor order
//   auto hall = fx::new_acoustic_room(*plan, acoustic);     // 18 acoustic room values
//   auto [l, r] = fx::process_room_frame(room, l_in, r_in);
//   fx::process_room_block(room, left, right);               // the same, a block in place
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <utility>

#include "fx/history/buffer.hpp"
#include "fx/move_only.hpp"
#include "fx/parameter_block.hpp"
#include "fx/storage.hpp"

namespace fx {

struct RoomPlan {
    float sample_rate = 48000.0f;
    HistoryPlan predelay;     // pair, 250 ms each
    HistoryPlan early;        // 54.6 ms left, 63.4 ms right
    HistoryPlan diffusers;    // six rings, three per channel
    HistoryPlan delay_lines;  // eight lines of 2 * D + 2 ms
    bool operator==(const RoomPlan&) const = default;
};

// The sample rate is held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::expected<RoomPlan, StorageError> plan_room_storage(float sample_rate);
// The four banks' totals, summed with checked additions.
std::expected<StorageSize, StorageError> room_heap_storage(const RoomPlan& plan);

inline constexpr std::size_t kRoomParameters = 13;
inline constexpr std::size_t kAcousticRoomParameters = 18;
inline constexpr std::size_t kRoomLines = 8;

// The derived values of one configuration; recomputed only when their inputs move.
struct RoomDecay {
    float damping_coeff = 1.0f;  // room: the decay crossover's one-pole
    float low_cut_coeff = 0.0f;
    float high_cut_coeff = 1.0f;
    double bass_coeff = 0.0;    // acoustic: trapezoidal one-poles at the crossovers
    double treble_coeff = 0.0;
    std::array<double, kRoomLines> low_minus_high{};  // room
    std::array<double, kRoomLines> high{};
    std::array<double, kRoomLines> bass{};  // acoustic
    std::array<double, kRoomLines> mid{};
    std::array<double, kRoomLines> treble{};
};

// The acoustic lines' delays rounded to whole samples at one size (NaN: none yet).
struct RoundedLines {
    double size = std::numeric_limits<double>::quiet_NaN();
    std::array<std::uint64_t, kRoomLines> whole{};
    std::array<double, kRoomLines> delay{};
};

// Nothing asks a room's rings for their non-zero counts, so they are pushed without them (their
// nonzero_count stays 0).
struct RoomReverb {
    bool acoustic = false;
    double sample_rate = 48000.0;
    std::array<HistoryBuffer, 2> predelay;
    std::array<HistoryBuffer, 2> early;
    std::array<HistoryBuffer, 6> diffusers;  // left three, then right three
    std::array<HistoryBuffer, kRoomLines> lines;
    // Room: glides; acoustic: 24 ms crossfades (predelay in samples, size as a ratio).
    double predelay_now = 0.0;
    double size_now = 1.0;
    DelayCrossfade<double> predelay_ramp;
    DelayCrossfade<double> size_ramp;
    std::array<float, 2> input_highpass{};
    std::array<float, kRoomLines> damping{};
    std::array<double, kRoomLines> bass_state{};
    std::array<double, kRoomLines> treble_state{};
    std::array<double, 2> lfo_phase{};
    std::array<float, 2> wet_lowpass{};
    RoomDecay decay;
    std::array<double, 8> decay_inputs{};  // what `decay` was derived from
    std::uint64_t update_interval = 24;      // fs / 2000
    std::uint64_t countdown = 0;
    ParameterBlock<kRoomParameters> values{};
    // Acoustic room only.
    ParameterBlock<kAcousticRoomParameters> acoustic_values{};
    float duck_env = 0.0f;
    float duck_attack = 0.0f;
    float duck_release = 0.0f;
    float duck_gain_minus_one = 0.0f;
    std::array<RoundedLines, 2> rounded_lines{};  // at the running size and the one faded from
    [[no_unique_address]] MoveOnly move_only;
};

// `plan` is plan_room_storage's result; rings shorter than its rate needs, or a block of the
// wrong length, are a broken invariant (support::InternalError).
RoomReverb new_room_reverb(const RoomPlan& plan, std::span<const double> values);
RoomReverb new_acoustic_room(const RoomPlan& plan, std::span<const double> values);
// The room stores its block; the derived values follow at the next update (every fs / 2000
// frames). Values are held inside their ranges; a non-finite one keeps the previous value.
void configure_room_reverb(RoomReverb& node, const ParameterBlock<kRoomParameters>& values);
void configure_acoustic_room(RoomReverb& node, const ParameterBlock<kAcousticRoomParameters>& values);
void reset_room_reverb(RoomReverb& node);
std::pair<float, float> process_room_frame(RoomReverb& node, float left, float right);
// The frames of both spans in place (the shorter length), each with the bits process_room_frame
// gives it.
void process_room_block(RoomReverb& node, std::span<float> left, std::span<float> right);

}  // namespace fx
