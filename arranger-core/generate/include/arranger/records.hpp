// The band plan of one take (`Accompaniment`) and the records it carries: the per-section band
// settings, the sampled-seed capture, the keyboard part, and the captures a later regeneration
// reads to prove that locked material is reused exactly (rhythm playback, chart meter, guitar).
// Band compose builds a plan; the generators and planners fill their parts and hand it back.
// Every record is a plain value: a copy is a deep copy, equality is field by field (floats by
// value, so a NaN never equals its copy).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arranger/accompaniment/playability/drum_kit.hpp"
#include "arranger/accompaniment/playability/hand_limits.hpp"
#include "arranger/events.hpp"
#include "arranger/guitar_records.hpp"
#include "arranger/options.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/meter_clock.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/playback_instructions.hpp"
#include "sequencer/song.hpp"
#include "sequencer/written_meter.hpp"

namespace arranger {

// The band settings one source section was planned with.
struct SectionBandSettings {
    std::string style_id;
    std::optional<style::StyleManifest> manifest;  // absent: looked up in the registry by id
    GenerationOptions options;

    bool operator==(const SectionBandSettings&) const = default;
};

// A (bass seed, drums seed) pair: options seed + the part's take, wrapping.
struct SeedPair {
    std::uint64_t bass = 0;
    std::uint64_t drums = 0;

    bool operator==(const SeedPair&) const = default;
};

// The seeds that produced a plan's sampled bass and drums.
struct SampledSeedCapture {
    std::uint64_t bass_seed = 0;
    std::uint64_t drums_seed = 0;
    std::map<std::string, SeedPair> seeds;  // by section id, at most 512
    std::uint32_t revision = 1;

    bool operator==(const SampledSeedCapture&) const = default;
};

// --- Keyboard part -------------------------------------------------------------------------

struct KeyboardSettings {
    std::uint32_t feel_kind = 0;  // 0 straight, 1 swing, 2 triplet
    float swing_ratio = 1.0f;
    std::uint64_t seed = 0;
    float level = 0.0f;     // 0..=1
    float push = 0.0f;      // -1..=1
    float density = 0.0f;   // 0..=1
    float humanize = 0.0f;  // 0..=1
    float rate = 1.0f;      // 0.5, 1 or 2
    std::uint8_t steady_timing = 0;
    std::uint8_t touch = 1;  // 0 soft, 1 natural, 2 bounce, 3 roll
    std::uint8_t pattern = 0;  // 1..=4; 0 unresolved
    std::uint8_t density_tier = 1;

    bool operator==(const KeyboardSettings&) const = default;
};

// The written grip of one chord span of a section; no keys for a no-chord rest.
struct KeyboardChordEntry {
    std::string symbol;
    std::vector<std::uint8_t> keys;  // ascending MIDI keys
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;

    bool operator==(const KeyboardChordEntry&) const = default;
};

struct KeyboardNote {
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;
    std::uint8_t key = 60;        // 21..=108
    std::uint8_t velocity = 100;  // 1..=127
    std::uint8_t hand = 0;        // 0 left, 1 right

    bool operator==(const KeyboardNote&) const = default;
};

// A damper (sustain pedal) span or a hard silence.
struct KeyboardSpan {
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;

    bool operator==(const KeyboardSpan&) const = default;
};

struct KeyboardPerformance {
    std::vector<KeyboardNote> notes;  // by start tick, then key
    std::vector<KeyboardSpan> dampers;
    std::vector<KeyboardSpan> silences;

    bool operator==(const KeyboardPerformance&) const = default;
};

// The keyboard of one section, on the section's own tick axis.
struct KeyboardSectionPart {
    std::vector<sequencer::MeterPoint> meter_points;
    std::vector<KeyboardChordEntry> chords;
    KeyboardPerformance performance;
    std::uint64_t length_ticks = 0;
    std::uint16_t ticks_per_quarter = 960;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;

    bool operator==(const KeyboardSectionPart&) const = default;
};

struct KeyboardPart {
    std::vector<sequencer::PerformanceRange> occurrences;
    std::vector<sequencer::PlaybackInstruction> instructions;  // comping only
    std::map<std::string, KeyboardSectionPart> sections;
    std::uint64_t length_ticks = 0;
    std::uint32_t base_schema_version = 1;  // the plan's schema before the keyboard was added
    std::uint16_t ticks_per_quarter = 960;

    bool operator==(const KeyboardPart&) const = default;
};

// --- Rhythm playback capture ---------------------------------------------------------------

// The ordinary source of played rhythm controls.
struct PlayedRhythmInput {
    sequencer::Song song;
    std::vector<FrettedEvent> bass;
    std::vector<DrumEvent> drums;

    bool operator==(const PlayedRhythmInput&) const = default;
};

struct RhythmControlLimits {
    std::optional<DrumKitBounds> drum_kit;  // absent: no drum-kit admission
    float tempo_ceiling_bpm = 120.0f;
    std::uint16_t preparation_ms = 32;  // at most 32
    std::optional<HandLimits> hand_limits;  // absent: no fretboard admission

    bool operator==(const RhythmControlLimits&) const = default;
};

struct RhythmPlaybackCapture {
    PlayedRhythmInput input;
    std::vector<std::uint64_t> bass_origins;
    std::vector<std::uint64_t> drum_origins;
    RhythmControlLimits limits;
    std::uint32_t schema = 1;

    bool operator==(const RhythmPlaybackCapture&) const = default;
};

// --- Chart meter capture -------------------------------------------------------------------

struct CapturedSourceClock {
    std::vector<sequencer::MeterPoint> meter_points;
    std::uint32_t chart_meter_revision = 1;
    std::optional<sequencer::Pulse> pulse;
    std::uint64_t start = 0;  // chart source address of the source's first tick
    std::uint64_t end = 0;    // start + source length
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;

    bool operator==(const CapturedSourceClock&) const = default;
};

struct ChartMeterCapture {
    std::vector<sequencer::MeterPoint> meter_points;
    std::map<std::string, CapturedSourceClock> source_clocks;
    std::uint32_t revision = 1;

    bool operator==(const ChartMeterCapture&) const = default;
};

// --- Guitar capture ------------------------------------------------------------------------

// One section's captured guitar; `plan` is absent exactly when `configuration` is.
struct CapturedGuitarSection {
    std::optional<CapturedGuitarSource> plan;
    std::uint64_t source_start = 0;
    std::uint64_t source_end = 0;
    std::optional<GuitarConfiguration> configuration;

    bool operator==(const CapturedGuitarSection&) const = default;
};

// Capture revisions: plain, controlled entries, chart guitar, controls under explicit policy.
inline constexpr std::uint32_t kGuitarCapturePlain = 1;
inline constexpr std::uint32_t kGuitarCaptureControlled = 2;
inline constexpr std::uint32_t kGuitarCaptureChart = 3;
inline constexpr std::uint32_t kGuitarCaptureExplicitControls = 4;

struct GuitarCapture {
    CapturedGuitarSource performed;
    std::vector<sequencer::PerformanceRange> ranges;  // 1..=512
    std::map<std::string, CapturedGuitarSection> sources;
    std::uint32_t revision = kGuitarCapturePlain;
    bool control_entries = false;  // exactly when revision is 4

    bool operator==(const GuitarCapture&) const = default;
};

// Whether control_entries says what the revision says.
bool guitar_capture_entries_consistent(const GuitarCapture& capture);

// --- The plan ------------------------------------------------------------------------------

inline constexpr std::uint32_t kKeyboardSchemaVersion = 7;

struct Accompaniment {
    std::optional<SampledSeedCapture> sampled_seeds;
    std::optional<GuitarCapture> guitar_capture;
    std::vector<sequencer::PerformanceRange> source_occurrences;
    std::vector<BassEvent> bass;
    std::vector<DrumEvent> drums;
    std::vector<std::string> warnings;
    std::optional<ChartMeterCapture> chart_pulse;
    std::optional<std::string> style_id;
    std::optional<style::StyleManifest> manifest;
    std::optional<RhythmPlaybackCapture> rhythm_capture;
    std::optional<KeyboardPart> keyboard;
    std::optional<std::uint32_t> sampled_revision;  // present: the sampled performance, 1..=3
    GenerationOptions options;
    std::map<std::string, SectionBandSettings> section_settings;
    std::map<std::string, std::uint32_t> section_laws;  // sampled revision per section, 0..=3
    std::uint64_t length_ticks = 0;
    std::optional<style::StyleTimbre> timbre;
    std::uint32_t schema_version = 1;  // 1..=7; 7 exactly with a keyboard part
    float tempo_bpm = 120.0f;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    std::uint16_t ticks_per_quarter = 960;
    style::GuitarGenre guitar_genre = style::GuitarGenre::Rock;

    bool operator==(const Accompaniment&) const = default;
};

// The schema the plan's captures decide: the keyboard part's base version when it has one.
std::uint32_t effective_schema(const Accompaniment& plan);
void set_effective_schema(Accompaniment& plan, std::uint32_t version);

Accompaniment clone_accompaniment(const Accompaniment& plan);

// Tempo (bit for bit), time signature, resolution and length all equal.
bool song_clock_matches_accompaniment(const sequencer::Song& song, const Accompaniment& plan);

// --- Style recipe --------------------------------------------------------------------------

// The style snapshot the generators work from.
struct StyleRecipe {
    std::string style_id;
    style::StyleManifest manifest;
    style::StyleEngine engine;
    style::StyleTimbre timbre;
    style::GuitarGenre guitar_genre = style::GuitarGenre::Rock;

    bool operator==(const StyleRecipe&) const = default;
};

// The genre is the built-in style's own; a custom style takes the genre whose id is its style
// id, Rock when none is.
StyleRecipe capture_style_recipe(std::string_view style_id, const style::StyleManifest& manifest);

}  // namespace arranger
