// Descriptor shapes of the studio node kinds (codes 12..34): the small record a studio processor is
// built from (the shape, the sample rate, the engine's storage plan, the mode byte) and the
// storage the processor will hold. Planning allocates nothing the processor keeps.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

#include "fx/graph/node_kind.hpp"
#include "fx/history/buffer.hpp"
#include "fx/resonance/analyzer.hpp"
#include "fx/spatial/pattern.hpp"
#include "fx/spatial/room.hpp"
#include "fx/spatial/stereo_chorus.hpp"
#include "fx/storage.hpp"

namespace fx {

enum class StudioShapeKind : std::uint8_t {
    StereoDelay = 0,
    PatternDelay = 1,
    Room = 2,
    AcousticRoom = 3,
    DeEsser = 4,
    TransientShaper = 5,
    StereoMotion = 6,
    Flanger = 7,
    StereoChorus = 8,
    Saturation = 9,
    HarmonicDrive = 10,
    Resonance = 11,
    Octave = 12,
    StereoDetune = 13,
    HarmonicTremolo = 14,
    EnvelopeFilter = 15,
    Limiter = 16,
    DynamicEq = 17,
    Multiband = 18,
    Expander = 19,
    RotarySpeaker = 20,
    StereoPhaser = 21,
};

inline constexpr std::uint8_t kStudioShapeCount = 22;

// The shape's own name ("limiter"); its construction fault reads "<text> descriptor shape".
std::string_view studio_shape_text(StudioShapeKind shape);
// The number of values the shape's processor is built from.
std::size_t studio_shape_parameter_count(StudioShapeKind shape);

// The plan a shape carries besides its sample rate: history rings (stereo delay, flanger, stereo
// detune: a pair; rotary speaker: one four-ring bank), the room's banks, the chorus or pattern
// storage, or the resonance analysis plan.
using StudioPlan =
    std::variant<std::monostate, HistoryPlan, RoomPlan, StereoChorusStorage, PatternDelayStorage, ResonancePlan>;

struct StudioShape {
    StudioShapeKind kind = StudioShapeKind::StereoDelay;
    float sample_rate = 48000.0f;
    std::uint8_t mode = 0;  // stereo motion: 0 tremolo, 1 auto-pan; expander: look-ahead 0..3
    StudioPlan plan;
    bool operator==(const StudioShape&) const = default;
};

// The shape of a kind code (low byte; for code 24 the next byte is the expander mode), or none
// for codes that are not studio processors. Fails with Storage(..) when a plan cannot be laid out.
std::expected<std::optional<StudioShape>, GraphBuildError> shape_for_node_code(std::uint32_t code, float sample_rate);

// The heap part only: rings, tables and histories.
std::expected<StorageSize, GraphBuildError> heap_storage_of_shape(const StudioShape& shape);
// The node's whole storage: the processor record (one allocation) plus the heap part.
std::expected<StorageSize, GraphBuildError> storage_of_shape(const StudioShape& shape);

}  // namespace fx
