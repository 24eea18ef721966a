// The working and result records of played rhythm controls: an event with the ordinary event it
// copies or keeps (its origin), what the physical admission left out and why it holds, and the
// admitted performed bass and drums.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "arranger/accompaniment/playability/drum_plan.hpp"
#include "arranger/accompaniment/playability/fretboard.hpp"
#include "arranger/records.hpp"
#include "sequencer/playback_instructions.hpp"

namespace arranger {

// At most this many bass events, drum events or instructions enter one admission.
inline constexpr std::size_t kMaxRhythmControlEvents = 65536;
// The longest hand preparation a played control may ask for.
inline constexpr std::uint16_t kMaxControlPreparationMs = 32;
// A released bass note keeps at least half of its written length.
inline constexpr std::uint8_t kControlRetainedGatePercent = 50;
inline constexpr std::uint32_t kRhythmCaptureSchema = 1;

// `origin` indexes the captured ordinary list of the same part; `required` is true for an event
// made from an instruction, false for a kept ordinary event.
template <typename Event>
struct ControlledEvent {
    Event event;
    std::uint64_t origin = 0;
    bool required = false;

    bool operator==(const ControlledEvent&) const = default;
};

using ControlledBassEvent = ControlledEvent<FrettedEvent>;
using ControlledDrumEvent = ControlledEvent<DrumEvent>;

struct PhysicalRhythmAdmission {
    std::vector<std::uint64_t> omitted_bass_origins;  // optional notes the fretboard dropped
    std::vector<std::uint64_t> omitted_drum_origins;  // optional strokes the limb plan left out
    // Present when the bass was solved. Only pitched notes go to the fretboard, but its
    // indices count the whole bass line handed in (rests included) and the admitted line.
    std::optional<FretboardSolution> fretboard;
    std::optional<DrumKitPlan> drum_kit;              // present when the drums were planned

    bool operator==(const PhysicalRhythmAdmission&) const = default;
};

struct AdmittedRhythmControls {
    std::vector<FrettedEvent> bass;
    std::vector<DrumEvent> drums;
    std::vector<std::uint64_t> bass_origins;  // one per performed bass event
    std::vector<std::uint64_t> drum_origins;  // one per performed drum stroke
    PhysicalRhythmAdmission physical;
    std::optional<RhythmPlaybackCapture> capture;
    std::vector<sequencer::PlaybackInstruction> rhythm_instructions;  // normalised Bass and Drums

    bool operator==(const AdmittedRhythmControls&) const = default;
};

}  // namespace arranger
