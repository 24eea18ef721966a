// The 35 node kinds of an effect graph and the 8-byte kind word a node carries: byte 0 the kind
// code, byte 1 the option byte (biquad shape, drive curve, expander look-ahead), the upper 32 bits
// the payload (echo capacity in ms as a 32-bit float, phaser stage count).
//
//   auto echo = fx::NodeKind::echo(750.0f);        // code 4, payload 750 ms
//   auto lp = fx::NodeKind::make(fx::NodeKindCode::Biquad, fx::kBiquadLowPass);
#pragma once

#include <bit>
#include <cstdint>

namespace fx {

enum class NodeKindCode : std::uint8_t {
    StereoInput = 0,
    LevelBalance = 1,
    Level = 2,
    Biquad = 3,
    Echo = 4,
    PlateReverb = 5,
    StereoImager = 6,
    PeakGuardedCompressor = 7,
    Compressor = 8,
    Drive = 9,
    Chorus = 10,
    Phaser = 11,
    StereoDelay = 12,
    Room = 13,
    DeEsser = 14,
    TransientShaper = 15,
    StereoMotionTremolo = 16,
    StereoMotionAutoPan = 17,
    Flanger = 18,
    Saturation = 19,
    StereoChorus = 20,
    Limiter = 21,
    DynamicEq = 22,
    MultibandCompressor = 23,
    Expander = 24,
    RotarySpeaker = 25,
    StereoPhaser = 26,
    AcousticRoom = 27,
    PatternDelay = 28,
    HarmonicDrive = 29,
    Resonance = 30,
    Octave = 31,
    StereoDetune = 32,
    HarmonicTremolo = 33,
    EnvelopeFilter = 34,
};

inline constexpr std::uint8_t kNodeKindCount = 35;
inline constexpr std::uint8_t kFirstStudioCode = 12;

// Biquad shapes (option byte of code 3), in the numbering of the biquad designers.
inline constexpr std::uint8_t kBiquadPeaking = 0;
inline constexpr std::uint8_t kBiquadLowShelf = 1;
inline constexpr std::uint8_t kBiquadHighShelf = 2;
inline constexpr std::uint8_t kBiquadLowPass = 3;
inline constexpr std::uint8_t kBiquadHighPass = 4;
inline constexpr std::uint8_t kMaxExpanderMode = 3;

struct NodeKind {
    std::uint64_t word = 0;

    static constexpr NodeKind make(NodeKindCode code, std::uint8_t option = 0, std::uint32_t payload = 0) {
        return {static_cast<std::uint64_t>(code) | (std::uint64_t{option} << 8) | (std::uint64_t{payload} << 32)};
    }
    static constexpr NodeKind echo(float capacity_ms) {
        return make(NodeKindCode::Echo, 0, std::bit_cast<std::uint32_t>(capacity_ms));
    }
    static constexpr NodeKind phaser(std::uint32_t stages) { return make(NodeKindCode::Phaser, 0, stages); }

    // The raw code byte; it may lie above 34 in a document read from outside.
    constexpr std::uint8_t code() const { return static_cast<std::uint8_t>(word & 0xFF); }
    constexpr std::uint8_t option() const { return static_cast<std::uint8_t>((word >> 8) & 0xFF); }
    constexpr std::uint32_t payload_u32() const { return static_cast<std::uint32_t>(word >> 32); }
    constexpr float payload_f32() const { return std::bit_cast<float>(payload_u32()); }
    constexpr bool is(NodeKindCode c) const { return code() == static_cast<std::uint8_t>(c); }

    bool operator==(const NodeKind&) const = default;
};

// Samples a node of this kind delays its signal by (look-ahead or oversampling filters). The
// expander's option byte must be 0..3 (validation refuses others).
std::uint64_t node_own_latency(NodeKind kind);

}  // namespace fx
