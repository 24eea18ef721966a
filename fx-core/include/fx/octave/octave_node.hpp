// The octave node: tracks the pitch of a monophonic input, locks when two consecutive estimates
// agree, glides a three-voice oscillator to the locked pitch, fades it with its own attack and
// release and mixes the mono voice into both channels beside the dry signal.
//
//   auto node = fx::new_octave_node(48000.0f, values);   // 15 values, descriptor order
//   fx::configure_octave_node(node, stepped);             // every frame
//   auto [l, r] = fx::process_octave_frame(node, l_in, r_in);
#pragma once

#include <array>
#include <memory>
#include <span>
#include <utility>

#include "fx/octave/detector.hpp"

namespace fx {

inline constexpr std::size_t kOctaveNodeParameters = 15;

// Positions of the node's values in descriptor order.
enum class OctaveValue : std::size_t {
    DryLevel, OctaveDown, TwoOctavesDown, OctaveUp, SubColor, UpperColor, SubsonicCut, VoiceCutoff,
    TrackingLow, TrackingHigh, LockConfidence, NoteFloor, AttackTime, ReleaseTime, PitchGlide,
};

struct OctaveNode {
    bool has_candidate = false;
    double candidate_frequency = 0.0;
    double candidate_confidence = 0.0;
    std::unique_ptr<OctaveDetector> detector;
    float locked = 0.0f;  // Hz, 0 = nothing locked
    float locked_confidence = 0.0f;
    std::array<double, kOctaveNodeParameters> applied{};
    double phase = 0.0;  // turns
    float s1 = 0.0f;
    float s2 = 0.0f;
    double attack = 0.0;
    double release = 0.0;
    double glide = 0.0;
    double level_coefficient = 0.0;
    double note_floor = 0.0;  // linear
    double level = 0.0;  // smoothed input power
    double glided = 0.0;  // Hz
    double amplitude = 0.0;
    float sample_rate = 48000.0f;
    float voice_state = 0.0f;
    float voice_coefficient = 0.0f;
    float subsonic_coefficient = 0.0f;

    double value(OctaveValue v) const { return applied[static_cast<std::size_t>(v)]; }
};

OctaveNode new_octave_node(float sample_rate, std::span<const double> values);
// A non-finite or missing value keeps the applied one (the descriptor default before any).
void configure_octave_node(OctaveNode& node, std::span<const double> values);
std::pair<float, float> process_octave_frame(OctaveNode& node, float left, float right);
// Clears the detector, the lock and every voice state; the parameters stay.
void reset_octave_node(OctaveNode& node);

}  // namespace fx
