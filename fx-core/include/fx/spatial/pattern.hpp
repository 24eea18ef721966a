// Pattern delay: eight taps (A..H) at multiples of one tempo-synchronisable base time (up to
// 1500 ms times a factor of 4, so 6000 ms of memory per channel), each with its own level and
// pan; feedback from a chosen tap through a cut filter with crossfeed and soft saturation;
// input-driven ducking of the wet signal; and a wet tone stage. Tap times and the feedback tap
// crossfade over 24 ms when they change.
//
//   auto storage = fx::pattern_delay_storage(48000.0f);
//   auto delay = fx::new_pattern_delay(*storage, values);   // 38 values, descriptor order
//   auto [l, r] = fx::process_pattern_delay_frame(delay, l_in, r_in, tempo_bpm);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "fx/cut_filter.hpp"
#include "fx/history/buffer.hpp"
#include "fx/move_only.hpp"
#include "fx/parameter_block.hpp"
#include "fx/spatial/wet_tone.hpp"
#include "fx/storage.hpp"

namespace fx {

inline constexpr std::size_t kPatternDelayParameters = 38;
inline constexpr std::size_t kPatternTaps = 8;

struct PatternDelayStorage {
    float sample_rate = 48000.0f;
    HistoryPlan plan;  // two rings of ceil(6000 ms * fs) + 3 samples
    bool operator==(const PatternDelayStorage&) const = default;
};

// The sample rate is held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::expected<PatternDelayStorage, StorageError> pattern_delay_storage(float sample_rate);

// Both channels' history in one ring, left and right of a frame side by side: every tap reads
// the two channels at one delay, so a pair costs one load instead of two lines of cache.
struct StereoHistoryRing {
    std::vector<float> samples;  // 2 * length floats: left, right, left, right, ...
    std::uint64_t length = 0;    // in frames
    std::uint64_t write_pos = 0;
    [[no_unique_address]] MoveOnly move_only;
};

// (left, right) of the frame at integer delay k (1 = newest).
inline std::array<float, 2> stereo_history_at(const StereoHistoryRing& ring, std::uint64_t k) {
    const std::uint64_t index = k > ring.write_pos ? ring.write_pos + ring.length - k : ring.write_pos - k;
    return {ring.samples[2 * index], ring.samples[2 * index + 1]};
}

struct PatternDelay {
    std::array<DelayCrossfade<double>, kPatternTaps> taps;
    // feedback low cut, feedback high cut, wet low cut, wet high cut, ducking depth, ducking
    // recovery, stereo width, wet trim; NaN until applied
    std::array<double, 8> cached_controls{};
    StereoHistoryRing history;
    DelayCrossfade<std::uint64_t> feedback_tap;
    ParameterBlock<kPatternDelayParameters> settings{};
    double fs = 48000.0;
    StereoCutFilter feedback_filter;
    std::uint64_t control_countdown = 0;
    WetToneStage post;
    float duck_envelope = 0.0f;
    float duck_attack = 0.0f;
    float duck_release = 0.0f;
    float duck_factor = 0.0f;
    float wet_trim_gain = 1.0f;
    bool running = false;
    [[no_unique_address]] MoveOnly move_only;
};

// Storage whose rings do not hold six seconds at its rate, or a block of the wrong length, is a
// broken invariant.
PatternDelay new_pattern_delay(const PatternDelayStorage& storage, std::span<const double> values);
void configure_pattern_delay(PatternDelay& delay, const ParameterBlock<kPatternDelayParameters>& values);
void reset_pattern_delay(PatternDelay& delay);
// A tempo that is not a positive number counts as 120 bpm.
std::pair<double, double> process_pattern_delay_frame(PatternDelay& delay, double left, double right, double tempo_bpm);

}  // namespace fx
