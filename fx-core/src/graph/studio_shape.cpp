/*
 * Maps node kind codes to studio shapes and tells how much storage a shape needs. A lookup decodes
 * the kind and mode, then attaches a storage plan computed for the sample rate. The sizing
 * functions later read that plan back, so the plan type stored for a shape must be the one they
 * ask for. One of them gives the heap alone, the other the whole storage including the processor
 * record. Unsupported modes and overflowing sizes come back as build errors.
 */
#include "fx/graph/studio_shape.hpp"

#include <array>

#include "fx/spatial/detune.hpp"
#include "fx/spatial/flanger.hpp"
#include "fx/spatial/rotary.hpp"
#include "fx/spatial/stereo_delay.hpp"

namespace fx {
namespace {

struct ShapeInfo {
    std::string_view text;
    std::uint8_t parameters;
};

// Indexed directly by the StudioShapeKind value, so the rows must keep the enum's order. Inserting
// a kind in the middle of the enum means inserting its row at the same place.
constexpr std::array<ShapeInfo, kStudioShapeCount> kShapes = {{
    {"stereo delay", 15},  {"pattern delay", 38},    {"room", 13},         {"acoustic room", 18},
    {"de-esser", 13},      {"transient shaper", 8},  {"stereo motion", 7}, {"flanger", 8},
    {"stereo chorus", 15}, {"saturation", 8},        {"harmonic drive", 21}, {"resonance", 11},
    {"octave", 15},        {"stereo detune", 17},    {"harmonic tremolo", 17}, {"envelope filter", 18},
    {"limiter", 8},        {"dynamic EQ", 13},       {"multiband", 32},    {"expander", 16},
    {"rotary speaker", 18}, {"stereo phaser", 16},
}};

// Shape of each studio kind code 12..34.
constexpr std::array<StudioShapeKind, kNodeKindCount - kFirstStudioCode> kShapeOfCode = {
    StudioShapeKind::StereoDelay,    StudioShapeKind::Room,          StudioShapeKind::DeEsser,
    StudioShapeKind::TransientShaper, StudioShapeKind::StereoMotion, StudioShapeKind::StereoMotion,
    StudioShapeKind::Flanger,        StudioShapeKind::Saturation,    StudioShapeKind::StereoChorus,
    StudioShapeKind::Limiter,        StudioShapeKind::DynamicEq,     StudioShapeKind::Multiband,
    StudioShapeKind::Expander,       StudioShapeKind::RotarySpeaker, StudioShapeKind::StereoPhaser,
    StudioShapeKind::AcousticRoom,   StudioShapeKind::PatternDelay,  StudioShapeKind::HarmonicDrive,
    StudioShapeKind::Resonance,      StudioShapeKind::Octave,        StudioShapeKind::StereoDetune,
    StudioShapeKind::HarmonicTremolo, StudioShapeKind::EnvelopeFilter,
};

// The processor records of engines not yet sized by their own type count this nominal figure;
// only "record plus heap, the record one allocation" is binding.
constexpr std::uint64_t kNominalRecordBytes = 512;

// Look-ahead buffers of the expander by mode: 0, 96, 240 and 480 stereo frames of 16 bytes.
constexpr std::array<StorageSize, 4> kExpanderHeap = {{{0, 0}, {1536, 1}, {3840, 1}, {7680, 1}}};
constexpr StorageSize kLimiterHeap{12840, 1};

GraphBuildError overflow() { return storage_build_error(storage_error(StorageErrorKind::CapacityOverflow)); }

template <typename T>
std::expected<StudioPlan, GraphBuildError> as_plan(std::expected<T, StorageError> plan) {
    // Planners report a StorageError, which is wrapped here so that callers deal with a single
    // error type.
    if (!plan) return std::unexpected(storage_build_error(plan.error()));
    // The planner's result type T selects which alternative StudioPlan holds, and
    // heap_storage_of_shape must fetch that same type.
    return StudioPlan(std::move(*plan));
}

std::expected<StudioPlan, GraphBuildError> plan_for(StudioShapeKind shape, float rate) {
    switch (shape) {
        case StudioShapeKind::StereoDelay: return as_plan(plan_stereo_delay_storage(rate));
        case StudioShapeKind::Flanger: return as_plan(plan_flanger_storage(rate));
        case StudioShapeKind::StereoDetune: return as_plan(plan_stereo_detune_storage(rate));
        case StudioShapeKind::RotarySpeaker: return as_plan(plan_rotary_storage(rate));
        case StudioShapeKind::Room:
        case StudioShapeKind::AcousticRoom: return as_plan(plan_room_storage(rate));
        case StudioShapeKind::StereoChorus: return as_plan(stereo_chorus_storage(rate));
        case StudioShapeKind::PatternDelay: return as_plan(pattern_delay_storage(rate));
        // This planner returns its plan directly instead of an expected, so it does not pass
        // through as_plan.
        case StudioShapeKind::Resonance: return StudioPlan(plan_resonance_analysis(rate));
        // The remaining shapes get a default plan, which the sizing functions do not read for
        // them.
        default: return StudioPlan{};
    }
}

}  // namespace

std::string_view studio_shape_text(StudioShapeKind shape) { return kShapes[static_cast<std::size_t>(shape)].text; }

std::size_t studio_shape_parameter_count(StudioShapeKind shape) {
    return kShapes[static_cast<std::size_t>(shape)].parameters;
}

std::expected<std::optional<StudioShape>, GraphBuildError> shape_for_node_code(std::uint32_t code, float sample_rate) {
    // The low byte is the kind and the next byte the mode. Code 0x0218, for instance, is kind 24,
    // entry 12 of kShapeOfCode, so an expander in mode 2, with 3840 bytes of look-ahead.
    const auto kind_code = static_cast<std::uint8_t>(code & 0xFF);
    // A kind outside the studio range is a normal result: an empty optional, distinct from the
    // error returned when a shape cannot be planned.
    if (kind_code < kFirstStudioCode || kind_code >= kNodeKindCount) return std::optional<StudioShape>{};
    StudioShape shape;
    shape.kind = kShapeOfCode[kind_code - kFirstStudioCode];
    shape.sample_rate = sample_rate;
    // The auto-pan code shares its shape with the other stereo motion code, and mode 1 keeps them
    // apart. The mode byte in the code is read for the expander alone.
    if (kind_code == static_cast<std::uint8_t>(NodeKindCode::StereoMotionAutoPan)) shape.mode = 1;
    if (shape.kind == StudioShapeKind::Expander) {
        shape.mode = static_cast<std::uint8_t>((code >> 8) & 0xFF);
        // The look-ahead tables have four entries; any other mode cannot describe a processor.
        if (shape.mode > kMaxExpanderMode) {
            return std::unexpected(storage_build_error(storage_error(StorageErrorKind::InvalidShape)));
        }
    }
    auto plan = plan_for(shape.kind, sample_rate);
    // Planning can fail for a valid kind too, so callers have to check for an error before looking
    // at the optional.
    if (!plan) return std::unexpected(plan.error());
    shape.plan = std::move(*plan);
    return std::optional<StudioShape>(std::move(shape));
}

std::expected<StorageSize, GraphBuildError> heap_storage_of_shape(const StudioShape& shape) {
    switch (shape.kind) {
        case StudioShapeKind::StereoDelay:
        case StudioShapeKind::Flanger:
        // std::get throws std::bad_variant_access if the plan holds another type, so a shape put
        // together by hand needs the plan that plan_for would give its kind.
        case StudioShapeKind::StereoDetune: return std::get<HistoryPlan>(shape.plan).total;
        case StudioShapeKind::PatternDelay: return std::get<PatternDelayStorage>(shape.plan).plan.total;
        case StudioShapeKind::StereoChorus: return std::get<StereoChorusStorage>(shape.plan).plan.total;
        case StudioShapeKind::Room:
        case StudioShapeKind::AcousticRoom: {
            const auto total = room_heap_storage(std::get<RoomPlan>(shape.plan));
            if (!total) return std::unexpected(storage_build_error(total.error()));
            return *total;
        }
        case StudioShapeKind::Resonance: {
            const std::uint64_t n = std::get<ResonancePlan>(shape.plan).size;
            // Keeps 16 * n below 2^63, so the multiplication in the next statement cannot wrap.
            if (n >= (std::uint64_t{1} << 59)) return std::unexpected(overflow());
            // An empty analysis allocates nothing, so its allocation count is zero along with its
            // bytes.
            return StorageSize{16 * n, n > 0 ? 1u : 0u};
        }
        case StudioShapeKind::Limiter: return kLimiterHeap;
        case StudioShapeKind::Expander:
            // Checked again because a caller can pass a shape that did not come from
            // shape_for_node_code, and the mode indexes a four-entry table.
            if (shape.mode > kMaxExpanderMode) {
                return std::unexpected(storage_build_error(storage_error(StorageErrorKind::InvalidShape)));
            }
            return kExpanderHeap[shape.mode];
        case StudioShapeKind::RotarySpeaker: {
            // Two banks of the planned size: the band signals and the rotor angle tables.
            const StorageSize bank = std::get<HistoryPlan>(shape.plan).total;
            // Adding through add_storage instead of doubling the fields by hand lets an overflow
            // be reported.
            const auto both = add_storage(bank, bank);
            if (!both) return std::unexpected(overflow());
            return *both;
        }
        // Shapes not listed report zero heap; storage_of_shape still adds a record or uses a fixed
        // figure for them.
        default: return StorageSize{};
    }
}

std::expected<StorageSize, GraphBuildError> storage_of_shape(const StudioShape& shape) {
    switch (shape.kind) {
        // Engines whose whole storage is a known figure.
        case StudioShapeKind::Saturation: return StorageSize{4072, 3};
        case StudioShapeKind::HarmonicDrive: return StorageSize{13840, 7};
        // This total is 264 bytes above kLimiterHeap and still one allocation, so the nominal
        // record must not be added to it.
        case StudioShapeKind::Limiter: return StorageSize{13104, 1};
        case StudioShapeKind::Resonance: return resonance_storage(std::get<ResonancePlan>(shape.plan));
        default: break;
    }
    const auto heap = heap_storage_of_shape(shape);
    if (!heap) return heap;
    // Adds the record as one more allocation: an expander in mode 1 comes to 1536 + 512 = 2048
    // bytes in two allocations, and a shape with no heap to 512 bytes in one.
    const auto total = add_storage(*heap, {kNominalRecordBytes, 1});
    if (!total) return std::unexpected(overflow());
    return *total;
}

}  // namespace fx
